// The validating decoder's texts and the request encoding.
#include <gtest/gtest.h>

#include <string>

#include "rpc/convert.hpp"
#include "rpc/status_text.hpp"
#include "rpc/wire_check.hpp"

namespace telmoro::rpc {
namespace {

// Base-128 encoding, low 7 bits first, with the high bit set on every byte but the last. For
// example, 300 encodes as 0xAC 0x02.
std::string varint(std::uint64_t v) {
    std::string out;
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7f) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
    return out;
}
// A protobuf key is the tag shifted left 3, ORed with the wire type: 0 varint, 1 fixed64, 2
// length-delimited, 3 start group, 4 end group, 5 fixed32.
std::string key(std::uint32_t tag, int wire) {
    return varint((std::uint64_t{tag} << 3) | static_cast<unsigned>(wire));
}
std::string ld(std::uint32_t tag, const std::string& bytes) {
    return key(tag, 2) + varint(bytes.size()) + bytes;
}
std::string vi(std::uint32_t tag, std::uint64_t v) {
    return key(tag, 0) + varint(v);
}

const std::string kPrefix = "failed to decode Protobuf message: ";

// Returns the problem text from `check_wire` for message type M, or "ok" when there is none.
template <class M>
std::string check(const std::string& bytes) {
    auto problem = check_wire(*M::descriptor(), bytes);
    return problem ? *problem : "ok";
}

struct Case {
    const char* name;
    std::string bytes;  // a ListIssuesResponse
    std::string expected;
};

// Failure texts name the fields from the innermost outward, each joined by ": ".
TEST(WireCheck, FailureTextsNameTheEnclosingFields) {
    // 0xFF never occurs in UTF-8.
    const std::string bad_utf8 = std::string("a\xff", 2);
    const std::string comment = ld(4, bad_utf8);
    // In "eleven-byte varint", a one-byte key for unknown field 9 is followed by a varint of 11
    // bytes, one more than the longest allowed, so no field name is shown. In "key too large",
    // 2^33 does not fit a 32-bit key. In "tag 0", `varint(2)` is tag 0 with wire type 2.
    const Case cases[] = {
        {"utf8 deep", ld(1, ld(1, "x") + ld(16, comment)),
         kPrefix + "Comment.text: IssueSummary.comments: ListIssuesResponse.issues: "
                   "invalid string value: data is not UTF-8 encoded"},
        {"wrong wire type", ld(1, vi(2, 5)),
         kPrefix + "IssueSummary.title: ListIssuesResponse.issues: invalid wire type: Varint "
                   "(expected LengthDelimited)"},
        {"top-level wrong wire type", vi(1, 1),
         kPrefix +
             "ListIssuesResponse.issues: invalid wire type: Varint (expected LengthDelimited)"},
        {"length past the end", key(1, 2) + varint(10) + "abc",
         kPrefix + "ListIssuesResponse.issues: buffer underflow"},
        {"field past its message", key(1, 2) + varint(2) + key(1, 2) + varint(3) + "abc",
         kPrefix + "ListIssuesResponse.issues: delimited length exceeded"},
        {"cut varint", key(1, 2) + "\x80", kPrefix + "ListIssuesResponse.issues: invalid varint"},
        {"eleven-byte varint", vi(9, 0).substr(0, 1) + std::string(10, '\x80') + "\x01",
         kPrefix + "invalid varint"},
        {"key too large", varint(std::uint64_t{1} << 33),
         kPrefix + "invalid key value: 8589934592"},
        {"wire type 6", key(3, 6), kPrefix + "invalid wire type value: 6"},
        {"tag 0", varint(2), kPrefix + "invalid tag value: 0"},
        {"stray end group", key(9, 4), kPrefix + "unexpected end group tag"},
        {"mismatched group", key(9, 3) + key(8, 4), kPrefix + "unexpected end group tag"},
    };
    // Each case's name is printed on failure so the failing row can be identified.
    for (const auto& c : cases) {
        EXPECT_EQ(check<pb::ListIssuesResponse>(c.bytes), c.expected) << c.name;
    }
}

// Unknown fields of every wire type, including a group holding its own fields, appear both at top
// level and inside the issue. Both must pass the check and parse, with `id` read even though it
// comes after `title` and the unknown fields.
TEST(WireCheck, UnknownFieldsOfEveryWireTypeAreSkipped) {
    const std::string unknown = vi(20, 7) + key(21, 1) + std::string(8, 'x') + ld(22, "zz") +
                                key(23, 5) + std::string(4, 'y') + key(24, 3) + vi(1, 1) +
                                ld(2, "in group") + key(24, 4);
    const std::string issue = ld(2, "title") + unknown + ld(1, "id-1");
    const std::string bytes = unknown + ld(1, issue);
    EXPECT_EQ(check<pb::ListIssuesResponse>(bytes), "ok");
    pb::ListIssuesResponse parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    ASSERT_EQ(parsed.issues_size(), 1);
    EXPECT_EQ(parsed.issues(0).id(), "id-1");
    EXPECT_EQ(parsed.issues(0).title(), "title");
}

// Each start-group key opens one level. 101 levels exceed the budget and 100 do not.
TEST(WireCheck, NestingBeyondTheBudgetIsRefused) {
    // Unknown groups nested inside the top-level message: 100 fit the budget.
    std::string deep;
    for (int i = 0; i < 101; ++i) deep += key(30, 3);
    for (int i = 0; i < 101; ++i) deep += key(30, 4);
    EXPECT_EQ(check<pb::ListReposResponse>(deep), kPrefix + "recursion limit reached");
    std::string shallow;
    for (int i = 0; i < 100; ++i) shallow += key(30, 3);
    for (int i = 0; i < 100; ++i) shallow += key(30, 4);
    EXPECT_EQ(check<pb::ListReposResponse>(shallow), "ok");
}

// Three copies of `user`: `id` 3 survives from the first, `username` comes from the second, and
// `repos` are joined. The third copy holds an empty field 6, which makes `created_at` present as
// {0, 0} while `updated_at` stays absent.
TEST(WireCheck, RepeatedSingleMessageMergesAndEmptyTimestampIsPresent) {
    // A `user` sent twice: one object, the later scalars win, lists joined.
    const std::string bytes = ld(1, vi(1, 3) + ld(2, "first") + ld(3, "a")) +
                              ld(1, ld(2, "second") + ld(3, "b")) + ld(1, ld(6, ""));
    ASSERT_EQ(check<pb::UpdateUserResponse>(bytes), "ok");
    pb::UpdateUserResponse parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    const UserResponse r = user_response(parsed);
    ASSERT_TRUE(r.user.has_value());
    EXPECT_EQ(r.user->id, 3);
    EXPECT_EQ(r.user->username, "second");
    EXPECT_EQ(r.user->repos, (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(r.user->created_at.has_value());
    EXPECT_EQ(*r.user->created_at, (Timestamp{0, 0}));
    EXPECT_FALSE(r.user->updated_at.has_value());

    // With no bytes at all, `repo` is absent rather than a default repo.
    pb::CreateRepoResponse empty;
    ASSERT_TRUE(empty.ParseFromString(""));
    EXPECT_FALSE(repo_response(empty).repo.has_value());
}

// Zero, empty strings and false are not serialized. -1 as int64 becomes ten 0xFF-style bytes of
// all ones, so the key plus value is 11 bytes.
TEST(WireEncoding, DefaultsStayOffTheWire) {
    EXPECT_EQ(id_request<pb::DisableRepoRequest>(0).SerializeAsString(), "");
    EXPECT_EQ(id_request<pb::DisableRepoRequest>(-1).SerializeAsString(), vi(1, ~std::uint64_t{0}));
    EXPECT_EQ(vi(1, ~std::uint64_t{0}).size(), 11u);  // key + 10-byte varint
    EXPECT_EQ(to_proto(UpdateRepoRequest{7, "", "", "", false}).SerializeAsString(), vi(1, 7));
    EXPECT_EQ(to_proto(CreateUserRequest{"u", "p", {}, false}).SerializeAsString(),
              ld(1, "u") + ld(2, "p"));
    // A repeated empty string is still written, and true is written as varint 1 on field 4.
    EXPECT_EQ(to_proto(CreateUserRequest{"u", "", {"a", ""}, true}).SerializeAsString(),
              ld(1, "u") + ld(3, "a") + ld(3, "") + vi(4, 1));
}

TEST(StatusText, QuotesMessageAndListsDetailsAndMetadata) {
    EXPECT_EQ(status_text(16, "invalid or missing token", "", {}),
              "status: Unauthenticated, message: \"invalid or missing token\", details: [], "
              "metadata: {}");
    // Quotes, backslashes and newlines in the message are escaped. Detail bytes are listed as
    // unsigned decimals, so `\x01\xff` gives [1, 255].
    EXPECT_EQ(status_text(13, "a \"b\"\\\n", std::string("\x01\xff", 2), {{"x-k", "v"}}),
              "status: Internal, message: \"a \\\"b\\\"\\\\\\n\", details: [1, 255], metadata: "
              "{\"x-k\": \"v\"}");
    EXPECT_EQ(status_code_name(0), "Ok");
    EXPECT_EQ(status_code_name(11), "OutOfRange");
}

}  // namespace
}  // namespace telmoro::rpc
