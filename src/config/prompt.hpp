// Questions on standard error, answered by lines of standard input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace telmoro::auth {

// Every question reads through util::read_line, which takes exactly one line
// from standard input, so a line typed ahead (or piped) is never lost between
// prompts, whichever part of the program asks. Without the line ending; none
// at the end of input.
Result<std::optional<std::string>> read_stdin_line();

// Writes `question` to standard error, flushes, and reads one line: trimmed,
// the empty text at the end of input.
Result<std::string> ask(std::string_view question);

// The same with echo off while standard input is a terminal (restored on
// every path); the answer loses only its line ending.
Result<std::string> ask_password(std::string_view question);

}  // namespace telmoro::auth
