// Inputs several commands share: the default owner name and "-"/"@file" texts.
#pragma once

#include <future>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace telmoro::issues {

// `git config user.name` (trimmed), else $USER, else "Unknown".
std::string resolve_owner();

// resolve_owner on another thread, so that its git runs while the command
// finds and reads the issue file; get() waits for it.
std::future<std::string> resolve_owner_soon();

// "-": all of standard input; "@path": the file; both with trailing white space
// removed. Any other text is returned unchanged.
Result<std::string> read_text_input(std::string_view value);
// The same reading standard input from `stdin_fd`.
Result<std::string> read_text_input(std::string_view value, int stdin_fd);

}  // namespace telmoro::issues
