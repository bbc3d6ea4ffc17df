/*
 * Decides whether the current repository is set up for telmoro and, if so, where its issue file
 * is. detect_telmoro_repo walks a chain: the git root, then the project file, its parsed settings,
 * the sync worktree directory, and the issue file inside it. Any failing link gives nothing, with
 * no message. The repository slug comes separately from origin's URL, and its absence leaves the
 * rest of the context intact.
 */
#include "issues/repo_detection.hpp"

#include <sys/stat.h>

#include "issues/git.hpp"
#include "issues/project_file.hpp"
#include "issues/worktree.hpp"
#include "util/utf8.hpp"

namespace telmoro::local_issues {
namespace {

// stat follows symbolic links, so a link to an existing file counts as present.
bool path_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> origin_slug(const std::filesystem::path& root) {
    auto out = issues::git::run(root, {"remote", "get-url", "origin"});
    if (!out || !out->success() || !out->stdout_valid_utf8) return std::nullopt;
    return slug_from_origin_url(util::trim(out->stdout_text));
}

}  // namespace

std::optional<std::string> slug_from_origin_url(std::string_view url) {
    std::string_view path;
    if (url.find("://") != std::string_view::npos) {
        std::string_view rest;
        bool matched = false;
        for (const std::string_view prefix : {"ssh://", "git+ssh://", "https://", "http://"}) {
            if (url.starts_with(prefix)) {
                rest = url.substr(prefix.size());
                matched = true;
                break;
            }
        }
        if (!matched) return std::nullopt;
        if (const auto at = rest.find('@'); at != std::string_view::npos)
            rest.remove_prefix(at + 1);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos || slash + 1 == rest.size()) return std::nullopt;
        path = rest.substr(slash + 1);
    } else {
        // scp-like form: "git@host:Owner/Repo.git" takes everything after the first colon.
        const auto colon = url.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        path = url.substr(colon + 1);
    }
    if (path.ends_with(".git")) path.remove_suffix(4);
    // A path without a slash, such as "repo", names no owner and gives nothing.
    if (path.find('/') == std::string_view::npos) return std::nullopt;
    return util::to_lower(path);
}

std::optional<TelmoroContext> detect_telmoro_repo() {
    const auto root = find_git_root();
    if (!root) return std::nullopt;
    const auto config_path = issues::find_config_path(*root);
    if (!config_path) return std::nullopt;
    const auto project = issues::parse_telmoro_config(*config_path);
    if (!project) return std::nullopt;
    const auto worktree = issues::resolve_worktree_dir(*root, project->sync_branch);
    if (!worktree) return std::nullopt;
    std::filesystem::path jsonl = *worktree / ".telmoro" / "issues.jsonl";
    if (!path_exists(jsonl)) return std::nullopt;
    return TelmoroContext{std::move(jsonl), origin_slug(*root)};
}

}  // namespace telmoro::local_issues
