/*
 * Merges three issue lists by id: an id on both sides keeps the side with the greater updated_at,
 * and an id on one side only survives unless the base has it. When all three lists are strictly
 * ascending by id, a single walk decides each id in order. Otherwise hash sets over the ids drive
 * a pass over local, then over the remote issues not yet decided, and the chosen pointers are
 * sorted by id before anything moves. Either way the kept issues are moved out of local and
 * remote.
 */
#include "issues/sync_merge.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "issues/heap_prefault.hpp"

namespace telmoro::issues::sync {

namespace {

// A pair whose second id is not greater than the first, whether a duplicate or a descent, sends
// all three lists to the indexed path.
bool strictly_by_id(const std::vector<Issue>& issues) {
    return std::adjacent_find(issues.begin(), issues.end(), [](const Issue& a, const Issue& b) {
               return !(a.id < b.id);
           }) == issues.end();
}

// The lists as the writer leaves them, sorted by id: one walk over the three
// decides every id in order, with no index to build.
std::vector<Issue> merge_sorted(const std::vector<Issue>& base, std::vector<Issue>& local,
                                std::vector<Issue>& remote) {
    std::vector<Issue> merged;
    merged.reserve(local.size() + remote.size());
    prefault(merged.data(), (local.size() + remote.size()) * sizeof(Issue));
    std::size_t b = 0, l = 0, r = 0;
    while (l < local.size() || r < remote.size()) {
        // Both flags are set only on equal ids; with local "a" and remote "b", take_local is true
        // and take_remote false, so "a" goes alone.
        const bool take_local =
            r == remote.size() || (l < local.size() && !(remote[r].id < local[l].id));
        const bool take_remote =
            l == local.size() || (r < remote.size() && !(local[l].id < remote[r].id));
        const std::string_view id =
            take_local ? std::string_view(local[l].id) : std::string_view(remote[r].id);
        while (b < base.size() && base[b].id < id) ++b;
        const bool in_base = b < base.size() && base[b].id == id;
        if (take_local && take_remote) {
            Issue& mine = local[l++];
            Issue& theirs = remote[r++];
            // On equal updated_at the strict comparison keeps the local issue.
            merged.push_back(std::move(theirs.updated_at > mine.updated_at ? theirs : mine));
        } else if (take_local) {
            Issue& mine = local[l++];
            if (!in_base) merged.push_back(std::move(mine));
        } else {
            Issue& theirs = remote[r++];
            if (!in_base) merged.push_back(std::move(theirs));
        }
    }
    return merged;
}

}  // namespace

std::vector<Issue> merge_three_way(const std::vector<Issue>& base, std::vector<Issue>& local,
                                   std::vector<Issue>& remote) {
    if (strictly_by_id(base) && strictly_by_id(local) && strictly_by_id(remote)) {
        return merge_sorted(base, local, remote);
    }
    std::unordered_set<std::string_view> in_base;
    in_base.reserve(base.size());
    for (const Issue& issue : base) in_base.insert(issue.id);

    std::unordered_map<std::string_view, std::size_t> remote_index;
    remote_index.reserve(remote.size());
    for (std::size_t i = 0; i < remote.size(); ++i) remote_index.emplace(remote[i].id, i);

    // Decide first and move afterwards: the index keys view the ids.
    std::vector<Issue*> chosen;
    chosen.reserve(local.size() + remote.size());
    // Marks remote issues already decided against a local one, so the second loop adds only those
    // found on the remote side alone.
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
    prefault(merged.data(), chosen.size() * sizeof(Issue));
    // Each chosen pointer is distinct, so no issue is moved from twice.
    for (Issue* issue : chosen) merged.push_back(std::move(*issue));
    return merged;
}

}  // namespace telmoro::issues::sync
