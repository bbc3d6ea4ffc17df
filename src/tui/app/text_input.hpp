// Typing into a one-line text field: a character appended, the last one removed.
#pragma once

#include <string>

#include "util/utf8.hpp"

namespace telmoro::tui {

inline void push_char(std::string& text, char32_t ch) {
    util::append_utf8(text, ch);
}

// Removes the last code point, not just its last byte.
inline void pop_char(std::string& text) {
    std::size_t n = text.size();
    while (n > 0 && (static_cast<unsigned char>(text[n - 1]) & 0xC0) == 0x80) --n;
    text.resize(n > 0 ? n - 1 : 0);
}

}  // namespace telmoro::tui
