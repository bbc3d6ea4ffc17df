// Merging issues from another issue file into a list, by exact identifier.
#pragma once

#include <cstddef>
#include <vector>

#include "issues/issue.hpp"

namespace telmoro::issues {

struct ImportCounts {
    std::size_t added = 0;
    std::size_t updated = 0;
};

// Takes `incoming` in order: an identifier `issues` lacks is appended; one it
// holds is replaced whole when the incoming `updated_at` is greater or equal
// (byte-wise; a tie goes to the incoming issue); otherwise it is ignored.
ImportCounts merge_imported(std::vector<Issue>& issues, std::vector<Issue> incoming);

}  // namespace telmoro::issues
