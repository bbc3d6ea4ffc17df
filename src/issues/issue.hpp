// The Issue and Comment records and the vocabularies of status, priority and type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "issues/text.hpp"
#include "util/error.hpp"

namespace telmoro::issues {

// Read defaults of `status` and `priority`.
inline constexpr std::string_view kDefaultOpen = "open";
inline constexpr std::string_view kDefaultPriority = "2";
inline std::string default_open() {
    return std::string(kDefaultOpen);
}
inline std::string default_priority() {
    return std::string(kDefaultPriority);
}

// Field order is the key order of the stored JSON form; keep it. Text points
// into memory shared with the read that produced the record (see text.hpp);
// copying a record copies no bytes.
struct Comment {
    Text id;
    Text issue_id;
    Text author;
    Text text;
    Text created_at;

    friend bool operator==(const Comment&, const Comment&) = default;
};

struct Issue {
    Text id;
    Text title;
    Text description;
    Text status = Text::literal(kDefaultOpen);
    Text priority = Text::literal(kDefaultPriority);
    Text issue_type;
    Text assignee;
    Text owner;
    TextList labels;
    Text parent_id;
    TextList blocked_by;
    TextList blocks;
    TextList relates_to;
    Text created_at;
    Text updated_at;
    Text close_reason;
    std::vector<Comment> comments;
    Text implementation;
    Text duplicates;
    Text superseded_by;

    friend bool operator==(const Issue&, const Issue&) = default;
};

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
