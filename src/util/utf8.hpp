// UTF-8 helpers: Unicode trimming, lower-casing, widths, validation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace telmoro::util {

// Code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t cp);

// Removes White_Space characters from both ends / from the end only.
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim_start(std::string_view s);

// Full Unicode lower-case mapping (ASCII fast path).
std::string to_lower(std::string_view s);
std::string ascii_lower(std::string_view s);

bool is_valid_utf8(std::string_view s);
// Replaces each invalid sequence by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Number of code points (of valid UTF-8).
std::size_t char_count(std::string_view s);
// Terminal display width: wide characters count two, zero-width none.
std::size_t display_width(std::string_view s);
int codepoint_width(char32_t cp);

// Decodes one code point at s[i]; advances i. Invalid bytes yield U+FFFD
// and advance by one.
char32_t decode_at(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);

// The first `n` code points of s.
std::string_view take_chars(std::string_view s, std::size_t n);

}  // namespace telmoro::util
