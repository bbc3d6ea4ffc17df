// Inputs several commands share: the default owner name and "-"/"@file" texts.
#pragma once

#include <string>
#include <string_view>

#include "util/error.hpp"

namespace telmoro::issues {

// `git config user.name` (trimmed), else $USER, else "Unknown".
std::string resolve_owner();

// "-": all of standard input; "@path": the file; both with trailing white space
// removed. Any other text is returned unchanged.
Result<std::string> read_text_input(std::string_view value);
// The same reading standard input from `stdin_fd`.
Result<std::string> read_text_input(std::string_view value, int stdin_fd);

}  // namespace telmoro::issues
