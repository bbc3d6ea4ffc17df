/*
 * Merges through a map from id to position: existing ids are mapped first (the first of any
 * duplicates kept), and each incoming issue either appends at the next index or overwrites its
 * mapped slot, so duplicate incoming ids also settle against each other.
 */
#include "issues/import_merge.hpp"

#include <string>
#include <unordered_map>

namespace telmoro::issues {

ImportCounts merge_imported(std::vector<Issue>& issues, std::vector<Issue> incoming) {
    ImportCounts counts;
    std::unordered_map<std::string, std::size_t> position;
    position.reserve(issues.size() + incoming.size());
    for (std::size_t i = 0; i < issues.size(); ++i) position.try_emplace(issues[i].id, i);
    for (Issue& issue : incoming) {
        const auto [it, inserted] = position.try_emplace(issue.id, issues.size());
        if (inserted) {
            issues.push_back(std::move(issue));
            ++counts.added;
        } else if (issue.updated_at >= issues[it->second].updated_at) {
            issues[it->second] = std::move(issue);
            ++counts.updated;
        }
    }
    return counts;
}

}  // namespace telmoro::issues
