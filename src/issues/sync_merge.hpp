// The issue-by-issue three-way merge of the issue file.
#pragma once

#include <vector>

#include "issues/issue.hpp"

namespace telmoro::issues::sync {

// Merges the issue lists of the merge base, the local tip and the remote tip
// (each with at most one issue per id). An issue on both sides is taken whole
// from the side with the greater `updated_at` (compared as bytes; the local
// one on a tie); an issue on one side only is kept unless the base has it (it
// was deleted on the other side); an issue in the base alone stays deleted.
// The result is sorted by id. The chosen issues are moved out of `local` and
// `remote`; what is left of them is the caller's to drop (freeing thousands
// of issues costs more than the merge itself, and the caller may do it while
// waiting for git).
std::vector<Issue> merge_three_way(const std::vector<Issue>& base, std::vector<Issue>& local,
                                   std::vector<Issue>& remote);

}  // namespace telmoro::issues::sync
