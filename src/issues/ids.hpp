// Issue and comment identifiers, timestamps, and lookup of a typed identifier.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "issues/issue.hpp"
#include "util/error.hpp"

namespace telmoro::issues {

using Sha256Digest = std::array<std::uint8_t, 32>;

// "<prefix>-<code>", the code 3 to 8 base-36 characters derived from the
// content, equal to none of `existing`.
std::string generate_id(std::string_view prefix, std::string_view title,
                        std::string_view description, std::string_view created_at,
                        const std::vector<std::string>& existing);

// The first 16 bytes as a big-endian 128-bit number, written least significant
// digit first in "0123456789abcdefghijklmnopqrstuvwxyz", `length` characters.
std::string base36_encode(const Sha256Digest& digest, std::size_t length);

// A fresh version-7 UUID in lower-case hyphenated form.
std::string generate_comment_id();

// Now, UTC, "YYYY-MM-DDTHH:MM:SSZ".
std::string now_timestamp();

// The text after the last hyphen (the whole id when it has none).
std::string_view id_suffix(std::string_view id);

// The issue whose id equals `query`, else the only one whose suffix equals it.
// Errors: "Issue not found: {}", "Ambiguous ID '{}'. Matches: {}".
Result<std::size_t> find_issue_index(const std::vector<Issue>& issues, std::string_view query);
Result<const Issue*> find_issue(const std::vector<Issue>& issues, std::string_view query);
Result<Issue*> find_issue(std::vector<Issue>& issues, std::string_view query);

}  // namespace telmoro::issues
