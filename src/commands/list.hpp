// `list`, `ready` and `search` over the merged local and server lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli.hpp"
#include "commands/env.hpp"
#include "issues/issue.hpp"
#include "util/error.hpp"

namespace telmoro::issues::commands {

Status run_list(const telmoro::commands::Env& env, const cli::ListArgs& args);
Status run_ready(const telmoro::commands::Env& env, const cli::ReadyArgs& args);
Status run_search(const telmoro::commands::Env& env, const cli::SearchArgs& args);

// One option value naming alternatives: split at every comma, each part
// trimmed; empty parts are kept.
std::vector<std::string> comma_parts(std::string_view value);
// The normalised priorities among `parts`; rejected parts are dropped.
std::vector<std::string> priority_set(const std::vector<std::string>& parts);
// The stored priority as an unsigned 32-bit number; 2 when it is not one.
std::uint32_t numeric_priority(std::string_view priority);

// The filters' option values parsed once, for testing many issues.
struct ListCriteria {
    std::optional<std::vector<std::string>> statuses;  // normalised
    std::optional<std::vector<std::string>> types;
    std::optional<std::vector<std::string>> priorities;
    std::optional<std::string> assignee;
    std::vector<std::string> labels;
    bool all = false;
};
ListCriteria list_criteria(const cli::ListArgs& args);
bool list_filter(const Issue& issue, const ListCriteria& criteria);

// The first issue of each id in a list, found by binary search: one block of
// memory, where a hash map takes one for each issue.
class FirstById {
  public:
    // `all` must outlive this.
    void build(const std::vector<Issue>& all);
    // Null when no issue has the id.
    const Issue* find(std::string_view id) const;

  private:
    std::vector<std::pair<std::string_view, const Issue*>> sorted_;
};

struct ReadyCriteria {
    std::optional<std::vector<std::string>> priorities;
    std::optional<std::string> assignee;
    bool unassigned = false;
    std::optional<std::vector<std::string>> types;
    std::optional<std::string> label;
    // The first issue of the whole merged list with each id: blockers are
    // looked up there, whatever the other filters keep.
    FirstById first_by_id;
};
// `all` is the merged list; it must outlive the criteria.
ReadyCriteria ready_criteria(const cli::ReadyArgs& args, const std::vector<Issue>& all);
bool ready_filter(const Issue& issue, const ReadyCriteria& criteria);

struct SearchCriteria {
    std::string query;                                 // lowered
    std::optional<std::vector<std::string>> statuses;  // none: no status test
    bool hide_closed = true;
    std::optional<std::vector<std::string>> types;
};
SearchCriteria search_criteria(const cli::SearchArgs& args);
bool search_filter(const Issue& issue, const SearchCriteria& criteria);

// Whether `text` with every letter lowered contains `lowered` (itself lower
// case). ASCII stretches are lowered eight bytes at a time; only runs of
// other characters go through the Unicode mapping.
bool lowered_contains(std::string_view text, std::string_view lowered);

// The indexes of `issues` in the stable order of `list --sort <key>` (an
// unknown or absent key sorts by priority) and of `ready`.
void list_order(std::vector<std::size_t>& order, const std::vector<Issue>& issues,
                const std::optional<std::string>& sort, bool reverse);
void ready_order(std::vector<std::size_t>& order, const std::vector<Issue>& issues);

}  // namespace telmoro::issues::commands
