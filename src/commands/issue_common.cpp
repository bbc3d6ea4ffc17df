// Output and JSON helpers of the issue commands.
#include "commands/issue_common.hpp"

#include <algorithm>
#include <cstdio>

#include "issues/ids.hpp"
#include "issues/issue_json.hpp"
#include "util/stdout.hpp"

namespace telmoro::issues::commands {

void print_out(std::string_view text) {
    util::write_stdout(text);
}

// Writes the bytes unformatted with fwrite, so text holding '%' or NUL bytes prints exactly as
// given.
void print_err(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

std::string json_object(std::vector<JsonMember> members) {
    // The sort is stable, so members given twice under one key keep their given order and both are
    // written; an empty list gives "{}".
    std::stable_sort(members.begin(), members.end(),
                     [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, members[i].key);
        out += ':';
        out += members[i].json;
    }
    out += '}';
    return out;
}

std::string json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

// Empty input gives "[]"; each item is escaped by append_json_string, the same as json_string.
std::string json_string_array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, items[i]);
    }
    out += ']';
    return out;
}

Result<std::vector<std::string>> resolve_ids(const std::vector<Issue>& issues,
                                             const std::vector<std::string>& queries) {
    std::vector<std::string> ids;
    ids.reserve(queries.size());
    // Stops at the first query that fails and returns its error; on success the result has one id
    // per query in the same order, with repeats kept.
    for (const auto& query : queries) {
        auto index = find_issue_index(issues, query);
        if (!index) return fail(std::move(index).error());
        ids.push_back(issues[*index].id);
    }
    return ids;
}

}  // namespace telmoro::issues::commands
