// The lenient reading of an issue file into the server's issue shape, for
// showing local issues beside a server's: one simdjson parse a line.
#include <simdjson.h>

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "issues/issue.hpp"
#include "issues/repo_detection.hpp"
#include "util/utf8.hpp"

namespace telmoro::local_issues {
namespace {

using simdjson::dom::element;

// A text value, or the empty text for a value of any other type.
std::string str_field(element value) {
    std::string_view text;
    if (value.get_string().get(text)) return {};
    return std::string(text);
}

// The texts of an array, other elements left out; no array gives none.
std::vector<std::string> string_array(element value) {
    std::vector<std::string> out;
    simdjson::dom::array array;
    if (value.get_array().get(array)) return out;
    for (element item : array) {
        std::string_view text;
        if (!item.get_string().get(text)) out.emplace_back(text);
    }
    return out;
}

// Comments need a text id and text; the other fields are taken when text.
std::vector<rpc::Comment> read_comments(element value) {
    std::vector<rpc::Comment> out;
    simdjson::dom::array array;
    if (value.get_array().get(array)) return out;
    for (element item : array) {
        simdjson::dom::object object;
        if (item.get_object().get(object)) continue;
        rpc::Comment comment;
        bool has_id = false;
        bool has_text = false;
        for (auto field : object) {
            const std::string_view key = field.key;
            if (key == "id") {
                has_id = field.value.is_string();
                comment.id = str_field(field.value);
            } else if (key == "text") {
                has_text = field.value.is_string();
                comment.text = str_field(field.value);
            } else if (key == "issue_id") {
                comment.issue_id = str_field(field.value);
            } else if (key == "author") {
                comment.author = str_field(field.value);
            } else if (key == "created_at") {
                comment.created_at = str_field(field.value);
            }
        }
        if (has_id && has_text) out.push_back(std::move(comment));
    }
    return out;
}

// One issue from a parsed line, or nothing when the line is not an object
// with a text id and title. A repeated key counts by its last value.
std::optional<rpc::IssueSummary> read_issue(element root) {
    simdjson::dom::object object;
    if (root.get_object().get(object)) return std::nullopt;
    rpc::IssueSummary s;
    bool has_id = false;
    bool has_title = false;
    std::optional<std::string> issue_type;
    std::optional<std::string> type;
    for (auto field : object) {
        const std::string_view key = field.key;
        const element value = field.value;
        if (key == "id") {
            has_id = value.is_string();
            s.id = str_field(value);
        } else if (key == "title") {
            has_title = value.is_string();
            s.title = str_field(value);
        } else if (key == "description") {
            s.description = str_field(value);
        } else if (key == "status") {
            s.status = str_field(value);
        } else if (key == "priority") {
            s.priority = str_field(value);
        } else if (key == "issue_type") {
            issue_type = value.is_string() ? std::optional(str_field(value)) : std::nullopt;
        } else if (key == "type") {
            type = value.is_string() ? std::optional(str_field(value)) : std::nullopt;
        } else if (key == "assignee") {
            s.assignee = str_field(value);
        } else if (key == "labels") {
            s.labels = string_array(value);
        } else if (key == "parent_id") {
            s.parent_id = str_field(value);
        } else if (key == "blocked_by") {
            s.blocked_by = string_array(value);
        } else if (key == "relates_to") {
            s.relates_to = string_array(value);
        } else if (key == "created_at") {
            s.created_at = str_field(value);
        } else if (key == "updated_at") {
            s.updated_at = str_field(value);
        } else if (key == "comments") {
            s.comments = read_comments(value);
        } else if (key == "implementation") {
            s.implementation = str_field(value);
        }
    }
    if (!has_id || !has_title) return std::nullopt;
    s.status = issues::normalize_status(s.status);
    if (issue_type) {
        s.issue_type = std::move(*issue_type);
    } else if (type) {
        s.issue_type = std::move(*type);
    }
    return s;
}

}  // namespace

std::vector<rpc::IssueSummary> parse_jsonl(const std::filesystem::path& path) {
    simdjson::padded_string text;
    if (simdjson::padded_string::load(path.string()).get(text)) return {};

    std::vector<rpc::IssueSummary> out;
    std::unordered_map<std::string, std::size_t> position;
    simdjson::dom::parser parser;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        const char* line_end = nl ? nl : end;
        const std::string_view line = util::trim(std::string_view(p, std::size_t(line_end - p)));
        p = nl ? nl + 1 : end;
        if (line.empty()) continue;

        // The rest of the file and the padding follow every line, so the
        // parser may read past it without a copy.
        element root;
        if (parser.parse(line.data(), line.size(), false).get(root)) {
            // A parsed line is valid UTF-8; one that fails may not be, and
            // then the whole file counts as unreadable.
            if (!simdjson::validate_utf8(line.data(), line.size())) return {};
            continue;
        }
        auto issue = read_issue(root);
        if (!issue) continue;
        // A later line with the same id replaces the earlier one whole.
        const auto [it, inserted] = position.try_emplace(issue->id, out.size());
        if (inserted) {
            out.push_back(std::move(*issue));
        } else {
            out[it->second] = std::move(*issue);
        }
    }
    return out;
}

}  // namespace telmoro::local_issues
