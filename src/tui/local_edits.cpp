/*
 * Locates and refreshes the local issue file behind Repo screen edits. started_in_viewed_repo
 * checks whether the start-up context's slug is the viewed one. resolve_edit_jsonl_path prefers
 * that context's file, and otherwise uses the path remembered in repo_paths if it still exists.
 * ensure_issue_local makes a shown issue editable by appending a converted server copy to the
 * caller's list. reload_current_issues swaps shown issues for their copies in the file.
 */
#include "tui/local_edits.hpp"

#include <fmt/format.h>

#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "config/repo_paths.hpp"
#include "issues/ids.hpp"
#include "issues/repo_detection.hpp"
#include "net/issue_from_proto.hpp"
#include "tui/app/app.hpp"

namespace telmoro::tui {

bool started_in_viewed_repo(const App& app) {
    const View::Repo* repo = app.view.repo();
    return repo && app.local_context && app.local_context->repo_slug &&
           *app.local_context->repo_slug == repo->slug;
}

Result<std::filesystem::path> resolve_edit_jsonl_path(const App& app) {
    const View::Repo* repo = app.view.repo();
    if (!repo) return fail("Not viewing a repo");
    if (started_in_viewed_repo(app)) return app.local_context->jsonl_path;
    const auto paths = config::load_repo_paths();
    if (const auto it = paths.find(repo->slug); it != paths.end()) {
        std::error_code ec;
        // The error_code overload turns a filesystem error into "not found" instead of an
        // exception.
        if (std::filesystem::exists(it->second, ec)) return std::filesystem::path(it->second);
    }
    return fail(fmt::format(
        "No local checkout known for '{}'.\nOpen the TUI once from inside that repo to enable "
        "editing.",
        repo->slug));
}

Result<std::size_t> ensure_issue_local(const App& app, std::vector<issues::Issue>& local,
                                       std::string_view id) {
    // A copy already in the file wins over the server's copy.
    if (auto found = issues::find_issue_index(local, id)) return *found;
    for (const rpc::IssueSummary& shown : app.issues) {
        if (shown.id == id) {
            local.push_back(issues::issue_from_proto(shown));
            return local.size() - 1;
        }
    }
    return fail(fmt::format("Issue not found: {}", id));
}

void reload_current_issues(App& app) {
    if (!started_in_viewed_repo(app)) return;
    std::vector<rpc::IssueSummary> local = local_issues::parse_jsonl(app.local_context->jsonl_path);
    // An empty parse result leaves the shown list as it is.
    if (local.empty()) return;
    // First shown position of each id, so a 10,000-issue reload stays linear.
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(app.issues.size());
    // try_emplace keeps the first position, so when an id is shown twice only its first occurrence
    // is replaced.
    for (std::size_t i = 0; i < app.issues.size(); ++i) position.try_emplace(app.issues[i].id, i);
    std::vector<std::pair<std::size_t, rpc::IssueSummary*>> replace;
    for (rpc::IssueSummary& issue : local)
        if (const auto it = position.find(issue.id); it != position.end())
            replace.emplace_back(it->second, &issue);
    position.clear();  // its keys point into the strings replaced below
    // File issues whose id is not shown are not added, and the shown order is kept.
    for (auto& [at, issue] : replace) app.issues[at] = std::move(*issue);
}

}  // namespace telmoro::tui
