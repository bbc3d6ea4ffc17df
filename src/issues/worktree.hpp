// The sync worktree and the issue file inside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "util/error.hpp"

namespace telmoro::issues {

// The repository's common git directory: `<root>/.git` in an ordinary
// checkout; in a linked worktree (whose `.git` is a file) the main one's,
// as `git rev-parse --git-common-dir` names it, so every worktree of one
// repository shares one sync worktree.
std::filesystem::path common_git_dir(const std::filesystem::path& root);

// `<common git dir>/telmoro-worktrees/<branch>`.
std::filesystem::path worktree_path(const std::filesystem::path& root, std::string_view branch);

// worktree_path when something exists there (links followed).
std::optional<std::filesystem::path> resolve_worktree_dir(const std::filesystem::path& root,
                                                          std::string_view branch);

// `<worktree>/.telmoro/issues.jsonl` of the repository around the current
// directory, created empty when missing. Refuses a `.telmoro` that is not a
// real directory and an issue file that is not a regular file.
Result<std::filesystem::path> resolve_worktree_jsonl_path();

// The same checks and creation for a known worktree directory.
Result<std::filesystem::path> ensure_worktree_jsonl(const std::filesystem::path& worktree);

}  // namespace telmoro::issues
