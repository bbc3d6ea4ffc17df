// Content-derived issue identifiers, comment ids, timestamps and id lookup.
#include "issues/ids.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "issues/sha256.hpp"
#include "util/time.hpp"
#include "util/uuid7.hpp"

namespace telmoro::issues {

namespace {

constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

// The parts are joined without separators before hashing; tail is a nonce digit or a UUID.
Sha256Digest digest_of(std::string_view title, std::string_view description,
                       std::string_view created_at, std::string_view tail) {
    std::string text;
    text.reserve(title.size() + description.size() + created_at.size() + tail.size());
    text.append(title).append(description).append(created_at).append(tail);
    return sha256(text);
}

std::string make_id(std::string_view prefix, std::string_view code) {
    std::string id;
    id.reserve(prefix.size() + 1 + code.size());
    id.append(prefix).append("-").append(code);
    return id;
}

}  // namespace

std::string base36_encode(const Sha256Digest& digest, std::size_t length) {
    // 128-bit value as four big-endian 32-bit limbs, divided by 36 in place.
    std::uint32_t limbs[4];
    for (int i = 0; i < 4; ++i) {
        limbs[i] = (std::uint32_t(digest[4 * i]) << 24) | (std::uint32_t(digest[4 * i + 1]) << 16) |
                   (std::uint32_t(digest[4 * i + 2]) << 8) | std::uint32_t(digest[4 * i + 3]);
    }
    std::string out;
    out.reserve(length);
    // Digits come out least significant first: with the value 37 and length 4, the first pass
    // leaves remainder 1, the second remainder 1, then zeros, giving "1100".
    for (std::size_t n = 0; n < length; ++n) {
        std::uint64_t rem = 0;
        for (auto& limb : limbs) {
            // rem is below 36, so (rem << 32) | limb fits in 64 bits and the quotient fits back
            // into 32.
            std::uint64_t cur = (rem << 32) | limb;
            limb = std::uint32_t(cur / 36);
            rem = cur % 36;
        }
        out.push_back(kAlphabet[rem]);
    }
    return out;
}

std::string generate_id(std::string_view prefix, std::string_view title,
                        std::string_view description, std::string_view created_at,
                        const std::vector<std::string>& existing) {
    // The set holds views into existing, which outlives it because it lives only for this call.
    std::unordered_set<std::string_view> used(existing.begin(), existing.end());
    // Shortest codes first: for lengths 3 to 8, nonces 0 to 9 are tried, 60 candidates in all; the
    // first not in existing wins, so the same content and list always give the same id.
    for (std::size_t length = 3; length <= 8; ++length) {
        for (int nonce = 0; nonce <= 9; ++nonce) {
            const char digit[1] = {char('0' + nonce)};
            auto digest = digest_of(title, description, created_at, std::string_view(digit, 1));
            std::string id = make_id(prefix, base36_encode(digest, length));
            if (!used.contains(id)) return id;
        }
    }
    // Only when all 60 are taken does a random UUID tail give an 8-character code, and that one is
    // not checked against existing.
    auto digest = digest_of(title, description, created_at, util::uuid7());
    return make_id(prefix, base36_encode(digest, 8));
}

std::string generate_comment_id() {
    return util::uuid7();
}

std::string now_timestamp() {
    return util::now_rfc3339();
}

// For "proj-a1b" the suffix is "a1b"; a prefix with its own hyphen, as in "my-proj-a1b", still
// yields "a1b".
std::string_view id_suffix(std::string_view id) {
    auto dash = id.rfind('-');
    return dash == std::string_view::npos ? id : id.substr(dash + 1);
}

// An exact id match wins first, even if the query is also another issue's suffix; only then are
// suffix matches gathered, and two or more give the ambiguity error listing their ids in vector
// order.
Result<std::size_t> find_issue_index(const std::vector<Issue>& issues, std::string_view query) {
    for (std::size_t i = 0; i < issues.size(); ++i) {
        if (issues[i].id == query) return i;
    }
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < issues.size(); ++i) {
        if (id_suffix(issues[i].id) == query) matches.push_back(i);
    }
    if (matches.empty()) return fail(fmt::format("Issue not found: {}", query));
    if (matches.size() == 1) return matches.front();
    std::string ids;
    for (std::size_t i : matches) {
        if (!ids.empty()) ids += ", ";
        ids += issues[i].id;
    }
    return fail(fmt::format("Ambiguous ID '{}'. Matches: {}", query, ids));
}

// Both overloads return a pointer into the vector, good only until the vector reallocates.
Result<const Issue*> find_issue(const std::vector<Issue>& issues, std::string_view query) {
    auto index = find_issue_index(issues, query);
    if (!index) return fail(std::move(index).error());
    return &issues[*index];
}

Result<Issue*> find_issue(std::vector<Issue>& issues, std::string_view query) {
    auto index = find_issue_index(issues, query);
    if (!index) return fail(std::move(index).error());
    return &issues[*index];
}

}  // namespace telmoro::issues
