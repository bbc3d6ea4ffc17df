// Questions on standard error answered by one line of standard input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace telmoro::util {

// One line from `fd` without its line ending; nothing at the end of input
// (a closed descriptor counts as the end). Reads byte by byte, so nothing past
// the line is taken from the descriptor and a later reader misses nothing.
Result<std::optional<std::string>> read_line(int fd = 0);

// Writes `question` to standard error, flushes it, reads one line and returns
// it trimmed; the end of input gives the empty text.
Result<std::string> ask(std::string_view question, int fd = 0);

// `ask`, true for an answer of "y" or "Y".
Result<bool> confirm(std::string_view question, int fd = 0);

}  // namespace telmoro::util
