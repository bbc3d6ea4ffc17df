// Symbols, labels and the issue table shown to people (on standard error).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "issues/issue.hpp"

namespace telmoro::issues::display {

std::string_view status_symbol(std::string_view status);
std::string status_display(std::string_view status);
std::string priority_indicator(std::string_view priority);

// The table text for issues in the order given ("No issues found.\n" when empty).
std::string format_issue_table(const std::vector<Issue>& issues);
// Prints format_issue_table to standard error.
void print_issue_table(const std::vector<Issue>& issues);

}  // namespace telmoro::issues::display
