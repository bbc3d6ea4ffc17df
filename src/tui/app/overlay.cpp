// The local issue file laid over the server's list, and the list's filter.
#include <string_view>
#include <unordered_map>

#include "tui/app/app.hpp"
#include "util/utf8.hpp"

namespace telmoro::tui {
namespace {

bool local_wins(const rpc::IssueSummary& local, const rpc::IssueSummary& server) {
    return local.updated_at.empty() || server.updated_at.empty() ||
           local.updated_at > server.updated_at;
}

bool passes_status(StatusFilter filter, std::string_view status) {
    switch (filter) {
        case StatusFilter::Open:
            return status == "open" || status == "in_progress" || status == "blocked";
        case StatusFilter::Closed:
            return status == "closed" || status == "wont_fix";
        case StatusFilter::All:
            break;
    }
    return true;
}

bool lowered_contains(std::string_view text, std::string_view lowered_query) {
    return util::to_lower(text).find(lowered_query) != std::string::npos;
}

bool passes_search(const rpc::IssueSummary& issue, std::string_view lowered_query) {
    return lowered_query.empty() || lowered_contains(issue.title, lowered_query) ||
           lowered_contains(issue.id, lowered_query) ||
           lowered_contains(issue.assignee, lowered_query);
}

}  // namespace

void App::merge_local_issues(const std::string& slug, std::vector<rpc::IssueSummary>& list) {
    if (!local_context || !local_context->repo_slug || *local_context->repo_slug != slug) return;
    std::vector<rpc::IssueSummary> local = local_issues::parse_jsonl(local_context->jsonl_path);
    if (local.empty()) return;

    // Decided before anything moves: the index points into `list`'s ids.
    constexpr std::size_t kAppend = static_cast<std::size_t>(-1);
    constexpr std::size_t kDrop = kAppend - 1;
    std::vector<std::size_t> target(local.size(), kAppend);
    {
        std::unordered_map<std::string_view, std::size_t> position;
        position.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) position[list[i].id] = i;
        for (std::size_t k = 0; k < local.size(); ++k) {
            const auto it = position.find(local[k].id);
            if (it == position.end()) continue;
            target[k] = local_wins(local[k], list[it->second]) ? it->second : kDrop;
        }
    }
    for (std::size_t k = 0; k < local.size(); ++k) {
        if (target[k] == kDrop) continue;
        unsynced.insert(local[k].id);
        if (target[k] == kAppend) {
            list.push_back(std::move(local[k]));
        } else {
            list[target[k]] = std::move(local[k]);
        }
    }
}

void App::apply_filter() {
    const std::string query = util::to_lower(search_query);
    filtered.clear();
    for (std::size_t i = 0; i < issues.size(); ++i) {
        if (passes_status(status_filter, issues[i].status) && passes_search(issues[i], query)) {
            filtered.push_back(i);
        }
    }
    if (issue_cursor >= filtered.size()) issue_cursor = filtered.empty() ? 0 : filtered.size() - 1;
}

}  // namespace telmoro::tui
