// `completion <SHELL>` and the hidden `manpages <DIR>`.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/error.hpp"

namespace telmoro::commands {

// Prints the completion script of `shell` on standard output.
Status run_completion(std::string_view shell);
// Writes one manual page per visible command into `dir`.
Status run_manpages(const std::filesystem::path& dir);

}  // namespace telmoro::commands
