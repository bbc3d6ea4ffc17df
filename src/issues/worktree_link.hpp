// Whether the sync worktree is still linked to its repository, and mending a
// link that a moved or renamed project directory broke.
#pragma once

#include <filesystem>

#include "util/error.hpp"

namespace telmoro::issues {

// Whether git links `worktree` and the repository at `root` both ways: the
// worktree's `.git` file names an entry under the common git directory's
// `worktrees/`, and that entry names the worktree back. Read without git.
bool worktree_linked(const std::filesystem::path& root, const std::filesystem::path& worktree);

// For a worktree directory that exists but is no longer linked (the project
// directory was moved, renamed or copied): `git worktree repair` from the
// root; whether it is linked afterwards. Fails only when git cannot start.
Result<bool> repair_worktree(const std::filesystem::path& root,
                             const std::filesystem::path& worktree);

}  // namespace telmoro::issues
