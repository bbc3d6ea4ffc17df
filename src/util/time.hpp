// Wall-clock time as RFC 3339 UTC text with whole seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telmoro::util {

// Seconds since the Unix epoch, now.
std::int64_t unix_now();
// Milliseconds since the Unix epoch, now.
std::int64_t unix_now_ms();

// "2026-12-15T21:39:16Z"
std::string format_rfc3339(std::int64_t unix_seconds);
std::string now_rfc3339();

// Parses RFC 3339 text (any offset, optional fraction) into Unix seconds.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

}  // namespace telmoro::util
