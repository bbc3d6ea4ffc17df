// Vocabularies of status, priority and issue type.
#include "issues/issue.hpp"

#include <fmt/format.h>

#include <optional>

#include "util/utf8.hpp"

namespace telmoro::issues {

namespace {

// "0".."4" or "p0".."p4" to the digit; nothing otherwise.
std::optional<std::string> priority_digit(std::string_view p) {
    // Only a two-character "p" form loses its letter, so "p3" becomes "3" while "pp3" or a lone
    // "p" stay as they are and are refused by the next test; callers lower-case first, so "P3"
    // arrives here as "p3".
    if (p.size() == 2 && p[0] == 'p') p.remove_prefix(1);
    if (p.size() == 1 && p[0] >= '0' && p[0] <= '4') return std::string(p);
    return std::nullopt;
}

}  // namespace

std::string normalize_status(std::string_view status) {
    if (status.empty() || status == "open") return "open";
    if (status == "in_progress" || status == "in progress") return "in_progress";
    if (status == "wont_fix" || status == "wontfix") return "wont_fix";
    return std::string(status);
}

std::string normalize_priority_value(std::string_view priority) {
    // Stored priorities are almost always already a digit.
    if (priority.size() == 1 && priority[0] >= '0' && priority[0] <= '4')
        return std::string(priority);
    // Anything past the fast path is trimmed and lower-cased first, so " P1 " becomes "p1" and
    // then "1".
    std::string p = util::to_lower(util::trim(priority));
    if (p.empty()) return default_priority();
    if (auto digit = priority_digit(p)) return *digit;
    // An unknown value such as "High" comes back as "high" rather than failing; only
    // normalize_priority refuses it.
    return p;
}

Result<std::string> normalize_priority(std::string_view priority) {
    std::string p = util::to_lower(util::trim(priority));
    if (auto digit = priority_digit(p)) return *digit;
    // The message quotes the trimmed, lower-cased text, so " X " is shown as 'x'.
    return fail(fmt::format("Invalid priority '{}'. Use 0-4 or P0-P4.", p));
}

Result<std::string> validate_type(std::string_view issue_type) {
    std::string t = util::to_lower(util::trim(issue_type));
    if (t == "bug" || t == "task" || t == "epic" || t == "chore" || t == "decision") return t;
    // All three aliases are stored as "feature"; "Feat" is lower-cased before this test.
    if (t == "feature" || t == "feat" || t == "enhancement") return std::string("feature");
    return fail(fmt::format(
        "Invalid issue type '{}'. Valid: bug, feature, task, epic, chore, decision.", t));
}

}  // namespace telmoro::issues
