/*
 * Maps a shell name to a Shell value and hands the command tree to that shell's script generator.
 * parse_shell lower-cases before comparing; completion_script renames a copy of the root to `bin`,
 * so every generator sees the program's name at the top.
 */
#include "cli/completion.hpp"

#include "util/utf8.hpp"

namespace telmoro::cli {

std::optional<Shell> parse_shell(std::string_view name) {
    const std::string lower = util::to_lower(name);
    if (lower == "bash") return Shell::Bash;
    if (lower == "zsh") return Shell::Zsh;
    if (lower == "fish") return Shell::Fish;
    if (lower == "powershell") return Shell::PowerShell;
    if (lower == "nushell") return Shell::Nushell;
    return std::nullopt;
}

std::string completion_script(Shell shell, const CommandDef& root, std::string_view bin) {
    // The root's own name is whatever the tree says; scripts always name `bin`.
    CommandDef named = root;
    // A copy, so the caller's tree keeps its own root name.
    named.name = std::string(bin);
    switch (shell) {
        case Shell::Bash:
            return bash_completion(named, bin);
        case Shell::Zsh:
            return zsh_completion(named, bin);
        case Shell::Fish:
            return fish_completion(named, bin);
        case Shell::PowerShell:
            return powershell_completion(named, bin);
        case Shell::Nushell:
            return nushell_completion(named, bin);
    }
    // Reached only for a Shell value outside the five cases, giving an empty script.
    return {};
}

}  // namespace telmoro::cli
