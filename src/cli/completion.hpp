// Shell completion scripts generated from the command tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/command_def.hpp"

namespace telmoro::cli {

enum class Shell { Bash, Zsh, Fish, PowerShell, Nushell };

// The shell named by `name` after full Unicode lower-casing; nullopt for
// any other text (no trimming: " zsh" is not a shell).
std::optional<Shell> parse_shell(std::string_view name);

// The whole completion script for `shell`, for the program called `bin`.
std::string completion_script(Shell shell, const CommandDef& root, std::string_view bin);

std::string bash_completion(const CommandDef& root, std::string_view bin);
std::string zsh_completion(const CommandDef& root, std::string_view bin);
std::string fish_completion(const CommandDef& root, std::string_view bin);
std::string powershell_completion(const CommandDef& root, std::string_view bin);
// Inside the frame "module completions {" ... "export use completions *".
std::string nushell_completion(const CommandDef& root, std::string_view bin);
// The nushell `export extern` definition of `cmd` alone, and of `cmd` with
// every command below it; `full_name` is its command line ("telmoro dep add").
std::string nushell_command(const CommandDef& cmd, std::string_view full_name);
std::string nushell_definitions(const CommandDef& cmd, std::string_view full_name);

}  // namespace telmoro::cli
