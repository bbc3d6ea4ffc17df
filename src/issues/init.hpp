// `init`: project file, sync branch, worktree and seeded issue file; re-init and restore.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "issues/project_file.hpp"
#include "util/error.hpp"

namespace telmoro::init {

struct InitArgs {
    std::optional<std::string> prefix;
    std::optional<std::string> branch;
    bool json = false;
};

inline constexpr std::string_view kDefaultSyncBranch = "telmoro-sync";

Status run_init(const InitArgs& args);

// Checks the sync branch out at `worktree`: from the local branch, else from
// origin's, else as a new orphan branch.
Status setup_worktree(const std::filesystem::path& root, std::string_view branch,
                      const std::filesystem::path& worktree);

// A new orphan branch checked out at `worktree`, also on a git without
// `worktree add --orphan`.
Status add_orphan_worktree(const std::filesystem::path& root, std::string_view branch,
                           const std::filesystem::path& worktree);

// 1 to 20 characters: an ASCII letter, then ASCII letters, digits, '-' or '_'.
Status validate_prefix(std::string_view prefix);
// Trims, drops leading '.' and trailing '-', and puts "mzk_" before a leading digit.
std::string normalize_prefix(std::string_view text);
// normalize_prefix of the root directory's name ("project" without a usable one).
std::string default_prefix(const std::filesystem::path& root);
// The same rule as issues::unquote.
std::string unquote(std::string_view text);

// A branch name typed by the user or read from a file: refused when git could
// take it for an option or a path outside the refs.
Status validate_branch(std::string_view branch);

// `<common git dir>/telmoro-worktrees/<branch>` (issues::worktree_path).
std::filesystem::path worktree_path(const std::filesystem::path& root, std::string_view branch);

// The two-line project file text.
std::string project_file_text(const TelmoroConfig& config);

// {"status":…,"prefix":…,"sync_branch":…,"worktree_path":…} on standard output.
void print_json(std::string_view status, const TelmoroConfig& config,
                const std::filesystem::path& worktree);
// Prefix, sync branch and worktree lines on standard error.
void print_summary(const TelmoroConfig& config, const std::filesystem::path& worktree);

}  // namespace telmoro::init
