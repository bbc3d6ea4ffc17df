/*
 * Checks whether a sync worktree and its repository still point at each other through git's link
 * files, and asks git to repair the links otherwise. worktree_linked follows the worktree's `.git`
 * file to its entry directory, requires that entry to sit in the common git directory's
 * `worktrees` folder, then reads the entry's `gitdir` file back to confirm it names this same
 * `.git`. repair_worktree runs `git worktree repair` and then judges the result with
 * worktree_linked.
 */
#include "issues/worktree_link.hpp"

#include <string>
#include <system_error>

#include "issues/git.hpp"
#include "issues/worktree.hpp"
#include "util/atomic_file.hpp"
#include "util/utf8.hpp"

namespace telmoro::issues {
namespace {

namespace fs = std::filesystem;

// A path written in one of git's link files: absolute, or relative to the
// file's directory.
std::optional<fs::path> read_link_file(const fs::path& file, std::string_view prefix) {
    // An unreadable file, a missing prefix or an empty value all give nullopt; with an empty
    // prefix any non-empty content is taken as the path.
    auto text = util::read_file(file);
    if (!text) return std::nullopt;
    std::string_view value = util::trim(*text);
    if (!value.starts_with(prefix)) return std::nullopt;
    value = util::trim(value.substr(prefix.size()));
    if (value.empty()) return std::nullopt;
    const fs::path path{std::string(value)};
    return path.is_absolute() ? path : file.parent_path() / path;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // Any error, such as either path not existing, counts as not the same file.
    return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

bool worktree_linked(const fs::path& root, const fs::path& worktree) {
    const fs::path dot_git = worktree / ".git";
    const auto entry = read_link_file(dot_git, "gitdir:");
    if (!entry) return false;
    std::error_code ec;
    // canonical fails when the entry is missing, so a dangling gitdir line counts as unlinked.
    const fs::path entry_dir = fs::canonical(*entry, ec);
    if (ec || !same_file(entry_dir.parent_path(), common_git_dir(root) / "worktrees")) return false;
    const auto back = read_link_file(entry_dir / "gitdir", "");
    return back && same_file(*back, dot_git);
}

Result<bool> repair_worktree(const fs::path& root, const fs::path& worktree) {
    // Only failing to run git is an error; git's exit status is not checked, because the re-check
    // below decides the answer.
    auto repaired = git::run(root, {"worktree", "repair", "--end-of-options", worktree.string()});
    if (!repaired) return fail(std::move(repaired).error());
    return worktree_linked(root, worktree);
}

}  // namespace telmoro::issues
