// Identifiers, timestamps and lookup of typed identifiers.
#include "issues/ids.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "issues/sha256.hpp"

namespace telmoro::issues {
namespace {

// Writes each digest byte as two lowercase hex digits, high nibble first, so 0xab becomes "ab".
std::string hex(const Sha256Digest& d) {
    static const char* k = "0123456789abcdef";
    std::string s;
    for (auto b : d) {
        s += k[b >> 4];
        s += k[b & 15];
    }
    return s;
}

// Checks digests against fixed expected values, including a million-byte input that spans many
// blocks.
TEST(Sha256, KnownVectors) {
    EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex(sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex(sha256(std::string(1000000, 'a'))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Lengths around the one-block / two-block padding boundary.
    EXPECT_EQ(hex(sha256(std::string(55, 'a'))),
              "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    EXPECT_EQ(hex(sha256(std::string(56, 'a'))),
              "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
    EXPECT_EQ(hex(sha256(std::string(64, 'a'))),
              "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

// The title "abc", the empty description, the timestamp and attempt number "0" are hashed as "abc"
// + t + "0". The base-36 code of that digest starts "g7r7", and the shortest code uses its first 3
// characters, giving "demo-g7r". When that is taken, the next attempt yields "demo-f8q". A prefix
// that itself contains a dash is kept as it is.
TEST(GenerateId, WorkedExample) {
    EXPECT_TRUE(hex(sha256("abc2025-01-01T00:00:00Z0")).starts_with("b08458be109b944f"));
    const std::string t = "2025-01-01T00:00:00Z";
    EXPECT_EQ(generate_id("demo", "abc", "", t, {}), "demo-g7r");
    EXPECT_EQ(generate_id("demo", "abc", "", t, {"demo-g7r"}), "demo-f8q");
    EXPECT_EQ(base36_encode(sha256("abc" + t + "0"), 4), "g7r7");
    EXPECT_EQ(generate_id("my-proj", "abc", "", t, {}), "my-proj-g7r");
}

// Taking the 3-character codes of attempts 0 to 9 uses up length 3. The search then moves to 4
// characters and restarts at attempt 0, giving "g7r7".
TEST(GenerateId, LongerCodeWhenAllShortOnesAreTaken) {
    const std::string t = "2025-01-01T00:00:00Z";
    std::vector<std::string> used;
    for (int n = 0; n <= 9; ++n) {
        used.push_back("demo-" + base36_encode(sha256("abc" + t + std::to_string(n)), 3));
    }
    EXPECT_EQ(generate_id("demo", "abc", "", t, used), "demo-g7r7");
    // The description is part of the content.
    EXPECT_NE(generate_id("demo", "abc", "d", t, {}), "demo-g7r");
}

// Lengths 3 to 8 with attempts 0 to 9 give 60 candidates. When all are used, the id still gets an
// 8-character base-36 code after "demo-", 13 characters in all.
TEST(GenerateId, FallbackWhenAllSixtyAreTaken) {
    const std::string t = "2025-01-01T00:00:00Z";
    std::vector<std::string> used;
    for (std::size_t len = 3; len <= 8; ++len) {
        for (int n = 0; n <= 9; ++n) {
            used.push_back("demo-" + base36_encode(sha256("abc" + t + std::to_string(n)), len));
        }
    }
    auto id = generate_id("demo", "abc", "", t, used);
    ASSERT_EQ(id.size(), 5u + 8u);
    EXPECT_TRUE(id.starts_with("demo-"));
    EXPECT_EQ(id.substr(5).find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"),
              std::string::npos);
}

// Only the first 16 digest bytes are read, as a big-endian 128-bit number with byte 15 lowest.
// Digits come out least significant first and are padded with "0": 37 = 1*36 + 1 gives "11", then
// "1100" at length 4.
TEST(Base36, LeastSignificantDigitFirst) {
    Sha256Digest d{};
    d[15] = 37;  // the 128-bit value 37 = "11" in base 36
    EXPECT_EQ(base36_encode(d, 4), "1100");
    Sha256Digest max{};
    for (int k = 0; k < 16; ++k) max[k] = 0xff;
    // 2^128 - 1 in base 36, least significant digit first.
    EXPECT_EQ(base36_encode(max, 25), "33psmzhlgqnyronp5zz1xxl5f");
}

// A timestamp is 20 characters, with '-' at index 4, 'T' at index 10 and a final 'Z'. Comment ids
// are 36 characters with '7' at index 14, and two made in a row differ and sort in the order they
// were made.
TEST(Timestamps, ShapeAndCommentIds) {
    auto t = now_timestamp();
    ASSERT_EQ(t.size(), 20u);
    EXPECT_EQ(t[4], '-');
    EXPECT_EQ(t[10], 'T');
    EXPECT_EQ(t.back(), 'Z');
    auto a = generate_comment_id();
    auto b = generate_comment_id();
    EXPECT_EQ(a.size(), 36u);
    EXPECT_EQ(a[14], '7');
    EXPECT_NE(a, b);
    EXPECT_LT(a, b);
}

// Takes the ids by value so each one can be moved into its issue. Every title is "T".
std::vector<Issue> issues_with(std::vector<std::string> ids) {
    std::vector<Issue> out;
    for (auto& id : ids) {
        Issue i;
        i.id = std::move(id);
        i.title = "T";
        out.push_back(std::move(i));
    }
    return out;
}

// Lookup tries the full id first, then the part after the last dash. So "q1" finds "my-proj-q1",
// "proj-q1" finds nothing, and the empty query finds "trail-". Matching is exact in case and
// spaces. Two suffix hits give an ambiguity error that lists them in list order.
TEST(FindIssue, FullIdSuffixAndErrors) {
    auto list = issues_with({"a-k3x", "b-k3x", "my-proj-q1", "k3x-zz", "nodash", "trail-"});
    struct Case {
        std::string query;
        std::string found_or_error;
    };
    const std::vector<Case> cases = {
        {"a-k3x", "a-k3x"},
        {"q1", "my-proj-q1"},
        {"zz", "k3x-zz"},
        {"nodash", "nodash"},
        {"", "trail-"},
        {"k3x", "Ambiguous ID 'k3x'. Matches: a-k3x, b-k3x"},
        {"k3", "Issue not found: k3"},
        {"K3X", "Issue not found: K3X"},
        {"a-k3x ", "Issue not found: a-k3x "},
        {"proj-q1", "Issue not found: proj-q1"},
    };
    for (const auto& c : cases) {
        auto r = find_issue(list, c.query);
        EXPECT_EQ(r ? (*r)->id : r.error().message(), c.found_or_error) << "'" << c.query << "'";
    }
}

// An exact id beats the two suffix matches of "abc". find_issue returns a pointer into the list,
// so writing through it changes list[0].
TEST(FindIssue, ExactIdWinsOverSuffixesAndIndexPointsIntoList) {
    auto list = issues_with({"x-abc", "abc", "y-abc"});
    EXPECT_EQ(find_issue_index(list, "abc").value(), 1u);
    auto mutable_hit = find_issue(list, "x-abc");
    ASSERT_TRUE(mutable_hit);
    (*mutable_hit)->title = "changed";
    EXPECT_EQ(list[0].title, "changed");
}

}  // namespace
}  // namespace telmoro::issues
