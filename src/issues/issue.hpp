// The Issue and Comment records and the vocabularies of status, priority and type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace telmoro::issues {

// Field order is the key order of the stored JSON form; keep it.
struct Comment {
    std::string id;
    std::string issue_id;
    std::string author;
    std::string text;
    std::string created_at;

    friend bool operator==(const Comment&, const Comment&) = default;
};

struct Issue {
    std::string id;
    std::string title;
    std::string description;
    std::string status = "open";
    std::string priority = "2";
    std::string issue_type;
    std::string assignee;
    std::string owner;
    std::vector<std::string> labels;
    std::string parent_id;
    std::vector<std::string> blocked_by;
    std::vector<std::string> blocks;
    std::vector<std::string> relates_to;
    std::string created_at;
    std::string updated_at;
    std::string close_reason;
    std::vector<Comment> comments;
    std::string implementation;
    std::string duplicates;
    std::string superseded_by;

    friend bool operator==(const Issue&, const Issue&) = default;
};

// Read defaults of `status` and `priority`.
inline constexpr std::string_view kDefaultOpen = "open";
inline constexpr std::string_view kDefaultPriority = "2";
inline std::string default_open() {
    return std::string(kDefaultOpen);
}
inline std::string default_priority() {
    return std::string(kDefaultPriority);
}

// Maps the accepted spellings of a status to its stored form (exact match);
// any other text comes back unchanged.
std::string normalize_status(std::string_view status);

// For stored or server-sent priorities: trimmed, lower-cased, "pN" -> "N",
// empty -> "2", anything else kept in its trimmed lower-case form.
std::string normalize_priority_value(std::string_view priority);

// For a priority typed by the user: "0".."4" or "p0".."p4" (any case, white
// space around ignored); anything else is an error.
Result<std::string> normalize_priority(std::string_view priority);

// For an issue type typed by the user: one of the six types (or an alias).
Result<std::string> validate_type(std::string_view issue_type);

}  // namespace telmoro::issues
