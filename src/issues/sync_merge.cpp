#include "issues/sync_merge.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace telmoro::issues::sync {

std::vector<Issue> merge_three_way(const std::vector<Issue>& base, std::vector<Issue>& local,
                                   std::vector<Issue>& remote) {
    std::unordered_set<std::string_view> in_base;
    in_base.reserve(base.size());
    for (const Issue& issue : base) in_base.insert(issue.id);

    std::unordered_map<std::string_view, std::size_t> remote_index;
    remote_index.reserve(remote.size());
    for (std::size_t i = 0; i < remote.size(); ++i) remote_index.emplace(remote[i].id, i);

    // Decide first and move afterwards: the index keys view the ids.
    std::vector<Issue*> chosen;
    chosen.reserve(local.size() + remote.size());
    std::vector<bool> remote_seen(remote.size(), false);
    for (Issue& mine : local) {
        const auto found = remote_index.find(mine.id);
        if (found == remote_index.end()) {
            if (!in_base.contains(mine.id)) chosen.push_back(&mine);
            continue;
        }
        remote_seen[found->second] = true;
        Issue& theirs = remote[found->second];
        chosen.push_back(theirs.updated_at > mine.updated_at ? &theirs : &mine);
    }
    for (std::size_t i = 0; i < remote.size(); ++i) {
        if (!remote_seen[i] && !in_base.contains(remote[i].id)) chosen.push_back(&remote[i]);
    }

    // Sorting the pointers moves each issue once.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const Issue* a, const Issue* b) { return a->id < b->id; });
    std::vector<Issue> merged;
    merged.reserve(chosen.size());
    for (Issue* issue : chosen) merged.push_back(std::move(*issue));
    return merged;
}

}  // namespace telmoro::issues::sync
