// Shared by the issue command handlers: output channels, composed JSON
// reports (keys sorted), and resolving typed identifiers to full ones.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "issues/issue.hpp"
#include "util/error.hpp"

namespace telmoro::issues::commands {

// Machine results (JSON, bare ids) go to standard output, flushed at once so
// they come before anything a later step prints on standard error.
void print_out(std::string_view text);
// Confirmations, notices and human-readable output.
void print_err(std::string_view text);

// One member of a composed JSON object; `json` is already JSON text.
struct JsonMember {
    std::string_view key;
    std::string json;
};

// A compact object of the members with their keys in alphabetical order.
std::string json_object(std::vector<JsonMember> members);
// A JSON string with the stored escaping.
std::string json_string(std::string_view text);
// A compact array of JSON strings.
std::string json_string_array(const std::vector<std::string>& items);

// The full identifier of each typed identifier, in order; the first that
// matches no issue, or several, is the error.
Result<std::vector<std::string>> resolve_ids(const std::vector<Issue>& issues,
                                             const std::vector<std::string>& queries);

}  // namespace telmoro::issues::commands
