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

// The issue of a line known to have a text id and title. A repeated key
// counts by its last value.
rpc::IssueSummary read_issue(const simdjson::dom::object& object) {
    rpc::IssueSummary s;
    std::optional<std::string> issue_type;
    std::optional<std::string> type;
    for (auto field : object) {
        const std::string_view key = field.key;
        const element value = field.value;
        if (key == "id") {
            s.id = str_field(value);
        } else if (key == "title") {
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
    s.status = issues::normalize_status(s.status);
    if (issue_type) {
        s.issue_type = std::move(*issue_type);
    } else if (type) {
        s.issue_type = std::move(*type);
    }
    return s;
}

// What decides whether a line's issue is built: read without copying, valid
// until the next line is parsed.
struct IssueKey {
    std::string_view id;
    std::string_view updated_at;
    bool has_id = false;
    bool has_title = false;
};

IssueKey read_key(const simdjson::dom::object& object) {
    IssueKey key;
    for (auto field : object) {
        const std::string_view name = field.key;
        if (name == "id") {
            key.has_id = !field.value.get_string().get(key.id);
            if (!key.has_id) key.id = {};
        } else if (name == "title") {
            key.has_title = field.value.is_string();
        } else if (name == "updated_at") {
            if (field.value.get_string().get(key.updated_at)) key.updated_at = {};
        }
    }
    return key;
}

// Where each id's issue went: a later line with the same id replaces the
// earlier one whole, also when it is not wanted.
class IssuesById {
  public:
    explicit IssuesById(std::vector<rpc::IssueSummary>& out) : out_(out) {}

    // Called for every valid line, in file order; `build` makes the issue.
    template <class Build>
    void line(std::string_view id, bool wanted, Build&& build) {
        std::size_t& slot = slot_of(id);
        if (!wanted) {
            if (slot != kNone) dropped_.push_back(slot);
            slot = kNone;
        } else if (slot != kNone) {
            out_[slot] = build();
        } else {
            slot = out_.size();
            out_.push_back(build());
        }
    }

    // Removes the issues that a later, unwanted line replaced.
    void finish() {
        if (dropped_.empty()) return;
        std::vector<bool> drop(out_.size());
        for (std::size_t slot : dropped_) drop[slot] = true;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < out_.size(); ++i)
            if (!drop[i]) out_[kept++] = std::move(out_[i]);
        out_.resize(kept);
    }

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Written files are sorted by id: while ids increase, a new id needs no
    // lookup; the index is built at the first id out of order.
    std::size_t& slot_of(std::string_view id) {
        if (index_.empty()) {
            if (ordered_.empty() || ordered_.back().first < id) {
                ordered_.emplace_back(std::string(id), kNone);
                return ordered_.back().second;
            }
            index_.reserve(ordered_.size() * 2);
            for (auto& [seen, slot] : ordered_) index_.emplace(std::move(seen), slot);
            ordered_.clear();
        }
        return index_.try_emplace(std::string(id), kNone).first->second;
    }

    std::vector<rpc::IssueSummary>& out_;
    std::vector<std::pair<std::string, std::size_t>> ordered_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::size_t> dropped_;
};

}  // namespace

std::vector<rpc::IssueSummary> parse_jsonl(const std::filesystem::path& path) {
    return parse_jsonl(path, [](std::string_view, std::string_view) { return true; });
}

std::vector<rpc::IssueSummary> parse_jsonl(const std::filesystem::path& path,
                                           const IssueWanted& wanted) {
    simdjson::padded_string text;
    if (simdjson::padded_string::load(path.string()).get(text)) return {};

    std::vector<rpc::IssueSummary> out;
    IssuesById by_id(out);
    simdjson::dom::parser parser;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        const char* line_end = nl ? nl : end;
        std::string_view line(p, std::size_t(line_end - p));
        p = nl ? nl + 1 : end;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() != '{' || line.back() != '}') line = util::trim(line);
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
        simdjson::dom::object object;
        if (root.get_object().get(object)) continue;
        const IssueKey key = read_key(object);
        if (!key.has_id || !key.has_title) continue;
        by_id.line(key.id, wanted(key.id, key.updated_at), [&] { return read_issue(object); });
    }
    by_id.finish();
    return out;
}

}  // namespace telmoro::local_issues
