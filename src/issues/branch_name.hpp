// Whether a branch name read from a file is safe to hand to git.
#pragma once

#include <string_view>

namespace telmoro::issues {

// git's branch-name rules (those of `git check-ref-format --branch`), plus no
// leading "-" so the name can never be read as an option. Checked here rather
// than by running git, which costs a process per command.
bool is_valid_branch_name(std::string_view name);

}  // namespace telmoro::issues
