// The sync worktree and the issue file inside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "util/error.hpp"

namespace telmoro::issues {

// `<root>/.git/telmoro-worktrees/<branch>` when it exists (links followed).
std::optional<std::filesystem::path> resolve_worktree_dir(const std::filesystem::path& root,
                                                          std::string_view branch);

// `<worktree>/.telmoro/issues.jsonl` of the repository around the current
// directory, created empty when missing. Refuses a `.telmoro` that is not a
// real directory and an issue file that is not a regular file.
Result<std::filesystem::path> resolve_worktree_jsonl_path();

// The same checks and creation for a known worktree directory.
Result<std::filesystem::path> ensure_worktree_jsonl(const std::filesystem::path& worktree);

}  // namespace telmoro::issues
