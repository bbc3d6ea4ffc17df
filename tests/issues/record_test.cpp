// Issue records: vocabularies, the exact writer and the strict reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "issues/issue.hpp"
#include "issues/issue_json.hpp"

namespace telmoro::issues {
namespace {

// Status normalising maps only a few exact spellings: empty becomes "open", and "in progress" and
// "wontfix" get their underscored forms. Anything else passes through unchanged, so there is no
// case folding ("Open" stays) and no trimming (" open" stays), and an unknown word such as "done"
// is kept rather than rejected.
TEST(Normalize, Status) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "open"},
        {"open", "open"},
        {"in_progress", "in_progress"},
        {"in progress", "in_progress"},
        {"closed", "closed"},
        {"blocked", "blocked"},
        {"deferred", "deferred"},
        {"wont_fix", "wont_fix"},
        {"wontfix", "wont_fix"},
        {"Open", "Open"},
        {" open", " open"},
        {"done", "done"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_status(in), out) << in;
}

// Priority values are trimmed, white space beyond ASCII included, and lower-cased. A p/P prefix is
// dropped only when a digit from 0 to 4 follows, and blank input becomes "2". This form never
// rejects: "P5" comes out as "p5", while "5" and "urgent" pass through unchanged.
TEST(Normalize, PriorityValue) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "0"},   {"4", "4"},   {" P1 ", "1"},           {"p3", "3"},
        {"   ", "2"}, {"", "2"},    {" High ", "high"},      {"urgent", "urgent"},
        {"5", "5"},   {"P5", "p5"}, {"\u00a0P2\u3000", "2"},  // Unicode white space is trimmed too
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_priority_value(in), out) << in;
}

// Unlike the value form, user input must be 0-4 or P0-P4, and empty input is an error rather than
// the default "2". The message quotes the trimmed, lower-cased text, so " HIGH " shows as 'high'.
TEST(Normalize, PriorityTypedByUser) {
    EXPECT_EQ(normalize_priority("P4").value(), "4");
    EXPECT_EQ(normalize_priority(" 0 ").value(), "0");
    EXPECT_EQ(normalize_priority("").error().message(), "Invalid priority ''. Use 0-4 or P0-P4.");
    EXPECT_EQ(normalize_priority(" HIGH ").error().message(),
              "Invalid priority 'high'. Use 0-4 or P0-P4.");
    // "5" is out of range, and "p" is a prefix with no digit after it.
    EXPECT_FALSE(normalize_priority("5"));
    EXPECT_FALSE(normalize_priority("p"));
}

// The type is trimmed and lower-cased, and aliases such as "feat" and "enhancement" map to
// "feature". The error lists six valid types and quotes the normalised spelling, so "Story"
// appears as 'story'.
TEST(Normalize, Type) {
    EXPECT_EQ(validate_type(" Feat ").value(), "feature");
    EXPECT_EQ(validate_type("ENHANCEMENT").value(), "feature");
    EXPECT_EQ(validate_type("decision").value(), "decision");
    EXPECT_EQ(validate_type("Story").error().message(),
              "Invalid issue type 'story'. Valid: bug, feature, task, epic, chore, decision.");
    EXPECT_EQ(validate_type("").error().message(),
              "Invalid issue type ''. Valid: bug, feature, task, epic, chore, decision.");
}

// All twenty keys are written in a fixed order even when empty. Status and priority are set to ""
// here because Issue's defaults are not empty; the writer prints them as given, without
// normalising.
TEST(Writer, MinimalIssueWritesAllTwentyKeys) {
    Issue issue;
    issue.id = "a-1";
    issue.title = "T";
    issue.status = "";
    issue.priority = "";
    EXPECT_EQ(issue_to_json(issue),
              R"({"id":"a-1","title":"T","description":"","status":"","priority":"",)"
              R"("issue_type":"","assignee":"","owner":"","labels":[],"parent_id":"",)"
              R"("blocked_by":[],"blocks":[],"relates_to":[],"created_at":"","updated_at":"",)"
              R"("close_reason":"","comments":[],"implementation":"","duplicates":"",)"
              R"("superseded_by":""})");
}

// The braced values are positional; each one lands under the key at the same position in the
// expected text below, so "p-0" becomes parent_id and the three trailing strings become
// implementation, duplicates and superseded_by.
TEST(Writer, FullIssueInRecordOrder) {
    Issue i{"p-1",
            "Title",
            "Desc",
            "open",
            "1",
            "bug",
            "ann",
            "bob",
            {"x", "y"},
            "p-0",
            {"p-2"},
            {"p-3", "p-4"},
            {"p-5"},
            "2025-01-01T00:00:00Z",
            "2025-01-02T00:00:00Z",
            "done",
            {{"c1", "p-1", "ann", "hi", "2025-01-01T00:00:01Z"}},
            "impl",
            "p-9",
            "p-8"};
    // A comment is written as a nested object with five keys: id, issue_id, author, text,
    // created_at.
    EXPECT_EQ(issue_to_json(i),
              R"({"id":"p-1","title":"Title","description":"Desc","status":"open","priority":"1",)"
              R"("issue_type":"bug","assignee":"ann","owner":"bob","labels":["x","y"],)"
              R"("parent_id":"p-0","blocked_by":["p-2"],"blocks":["p-3","p-4"],)"
              R"("relates_to":["p-5"],"created_at":"2025-01-01T00:00:00Z",)"
              R"("updated_at":"2025-01-02T00:00:00Z","close_reason":"done",)"
              R"("comments":[{"id":"c1","issue_id":"p-1","author":"ann","text":"hi",)"
              R"("created_at":"2025-01-01T00:00:01Z"}],"implementation":"impl",)"
              R"("duplicates":"p-9","superseded_by":"p-8"})");
}

TEST(Writer, Escapes) {
    // The NUL case builds its std::string with an explicit length of 5 so the NUL byte is kept. In
    // the long case the quote sits at byte 15 and the newline at byte 31, each the last byte of an
    // eight-byte block.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tab\there\nnl \u00e9", R"("tab\there\nnl é")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {std::string("\b\f\r\x01\x1f\x7f", 6), R"("\b\f\r\u0001\u001f)"
                                               "\x7f\""},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        // Long runs exercise the eight-bytes-at-a-time scan at every position.
        {"abcdefghijklmno\"pqrstuvwxyz0123\n", R"("abcdefghijklmno\"pqrstuvwxyz0123\n")"},
        {"\xe2\x9c\x95\xf0\x9f\x98\x80 emoji", "\"\xe2\x9c\x95\xf0\x9f\x98\x80 emoji\""},
    };
    for (const auto& [in, out] : cases) {
        std::string s;
        // append_json_string appends to s and adds the surrounding quotes, so starting from an
        // empty s gives exactly the quoted form.
        append_json_string(s, in);
        EXPECT_EQ(s, out);
    }
}

// The array forms join each element's own JSON with bare commas; an empty list of issues gives
// "[]".
TEST(Writer, ArraysOfIssuesAndComments) {
    Issue a;
    a.id = "a";
    a.title = "x";
    EXPECT_EQ(issues_to_json_array({}), "[]");
    EXPECT_EQ(issues_to_json_array({a, a}), "[" + issue_to_json(a) + "," + issue_to_json(a) + "]");
    EXPECT_EQ(comments_to_json_array({{"1", "a", "", "t", ""}}),
              R"([{"id":"1","issue_id":"a","author":"","text":"t","created_at":""}])");
}

// Round trip: the values contain a quote, tab, backslash, newline, non-ASCII text, a control byte
// in a comment and empty lists. The parsed issue must equal the original field by field, which
// also shows "blocked" and "0" are read back as written.
TEST(Writer, ReaderReadsBackWhatWriterWrites) {
    Issue i{"p-1",
            "T \"q\" \t\u00e9",
            "line1\nline2\\",
            "blocked",
            "0",
            "epic",
            "",
            "o",
            {"l"},
            "",
            {},
            {"b"},
            {},
            "c",
            "u",
            "r",
            {{"id", "p-1", "a", "t\x01", "c"}},
            "i",
            "d",
            "s"};
    // The text streamed after ASSERT_TRUE is evaluated only when the assertion fails, so error()
    // is never called on a success.
    auto back = parse_issue(issue_to_json(i));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, i);
}

// One reader case: name labels the row in failure output, and accepted says whether parse_issue
// must succeed.
struct ReadCase {
    const char* name;
    std::string json;
    bool accepted;
};

// Rules held by the table: id and title are required. Known text fields must be strings and lists
// must be arrays of strings, with null refused rather than treated as absent. Known keys may not
// repeat, and "type" with "issue_type" counts as a repeat. Unknown keys may repeat and may hold
// any valid JSON. Exactly one value is allowed, with only white space around it.
TEST(Reader, AcceptRejectTable) {
    // base holds the two required keys without braces, so each row can append further keys after a
    // comma.
    const std::string base = R"("id":"a-1","title":"T")";
    // Priority may be a string or a finite number, but not a boolean, null, array, object or
    // out-of-range double. A top-level array is read by position with 2 to 20 entries. A comment
    // is an object with id, issue_id and text, or an array of 4 or 5 entries. Strings must be
    // valid UTF-8 with no raw control bytes and no lone surrogates.
    const std::vector<ReadCase> cases = {
        {"minimal object", "{" + base + "}", true},
        {"white space around", " \t{ " + base + " }\n ", true},
        {"missing id", R"({"title":"T"})", false},
        {"missing title", R"({"id":"a"})", false},
        {"null text field", "{" + base + R"(,"description":null})", false},
        {"number text field", "{" + base + R"(,"assignee":3})", false},
        {"object text field", "{" + base + R"(,"owner":{}})", false},
        {"null list", "{" + base + R"(,"labels":null})", false},
        {"list with a number", "{" + base + R"(,"labels":["a",1]})", false},
        {"list not an array", "{" + base + R"(,"blocks":"a"})", false},
        {"repeated title", "{" + base + R"(,"title":"U"})", false},
        {"type and issue_type", "{" + base + R"(,"type":"bug","issue_type":"bug"})", false},
        {"type twice", "{" + base + R"(,"type":"bug","type":"bug"})", false},
        {"unknown key twice", "{" + base + R"(,"x":1,"x":2})", true},
        {"case-sensitive key is unknown", "{" + base + R"(,"Title":null})", true},
        {"nested unknown value",
         "{" + base + R"(,"extra":{"deep":[1,2,[3,{"k":[4.5e3,-0]}]],"n":null}})", true},
        {"priority true", "{" + base + R"(,"priority":true})", false},
        {"priority null", "{" + base + R"(,"priority":null})", false},
        {"priority array", "{" + base + R"(,"priority":[1]})", false},
        {"priority object", "{" + base + R"(,"priority":{}})", false},
        {"trailing garbage", "{" + base + "} x", false},
        {"two values", "{" + base + "}{" + base + "}", false},
        {"trailing comma", "{" + base + ",}", false},
        {"single quotes", "{'id':'a','title':'T'}", false},
        {"string value", R"("a-1")", false},
        {"number value", "42", false},
        {"null value", "null", false},
        {"empty text", "", false},
        {"bad comment missing text", "{" + base + R"(,"comments":[{"id":"1","issue_id":"a-1"}]})",
         false},
        {"bad comment missing issue_id", "{" + base + R"(,"comments":[{"id":"1","text":"t"}]})",
         false},
        {"comment repeated key",
         "{" + base + R"(,"comments":[{"id":"1","issue_id":"a","text":"t","text":"u"}]})", false},
        {"comment author number",
         "{" + base + R"(,"comments":[{"id":"1","issue_id":"a","text":"t","author":1}]})", false},
        {"comment unknown key",
         "{" + base + R"(,"comments":[{"id":"1","issue_id":"a","text":"t","x":[null]}]})", true},
        {"comment not object", "{" + base + R"(,"comments":["c"]})", false},
        {"comment array of 3", "{" + base + R"(,"comments":[["1","a","x"]]})", false},
        {"comment array of 6", "{" + base + R"(,"comments":[["1","a","x","t","c","z"]]})", false},
        {"positional array of 2", R"(["a-1","T"])", true},
        {"positional array of 1", R"(["a-1"])", false},
        {"positional array of 21",
         R"(["a","T","","","2","","","",[],"",[],[],[],"","","",[],"","","",""])", false},
        {"positional array bad type", R"(["a","T",null])", false},
        {"lone surrogate escape", "{" + base + R"(,"description":"\ud800"})", false},
        {"raw control character", "{" + base + ",\"description\":\"a\x01\"}", false},
        {"invalid UTF-8", "{" + base + ",\"description\":\"\xff\"}", false},
        {"big integer in unknown key", "{" + base + R"(,"x":123456789012345678901234567890})",
         true},
        {"huge double in unknown key", "{" + base + R"(,"x":1e400})", true},
        {"huge double as priority", "{" + base + R"(,"priority":1e400})", false},
        {"deep nesting in unknown key",
         "{" + base + R"(,"x":)" + std::string(200, '[') + std::string(200, ']') + "}", true},
    };
    for (const auto& c : cases) {
        auto r = parse_issue(c.json);
        EXPECT_EQ(r.has_value(), c.accepted) << c.name << ": " << c.json;
    }
}

// A record with only id and title equals a default Issue with those two set, so the defaults
// "open" and "2" come from Issue itself. The second read shows the reader stores status and
// priority exactly as given, without the normalising functions above.
TEST(Reader, DefaultsAndKeepsValuesUnnormalised) {
    auto r = parse_issue(R"({"id":"a-1","title":"T"})");
    ASSERT_TRUE(r);
    Issue expected;
    expected.id = "a-1";
    expected.title = "T";
    EXPECT_EQ(*r, expected);
    EXPECT_EQ(r->status, "open");
    EXPECT_EQ(r->priority, "2");

    auto raw = parse_issue(R"({"id":"a","title":"T","status":"in progress","priority":"P3"})");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->status, "in progress");
    EXPECT_EQ(raw->priority, "P3");
}

// The "type" key fills issue_type.
TEST(Reader, TypeSpelling) {
    auto r = parse_issue(R"({"id":"a","title":"T","type":"bug"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->issue_type, "bug");
}

// A numeric priority becomes its shortest decimal text: trailing zeros go ("2.0" to "2", "1.50" to
// "1.5"), exponents are expanded ("1e2" to "100") and -0 becomes "0". Integers within the unsigned
// or signed 64-bit range keep every digit. One past the unsigned maximum goes through a double and
// prints as 18446744073709552000, and 1e-400 underflows to "0".
TEST(Reader, NumbersAsPriority) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"3", "3"},
        {"2.0", "2"},
        {"1.50", "1.5"},
        {"1e2", "100"},
        {"-7", "-7"},
        {"-0", "0"},
        {"0.1", "0.1"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        // Beyond 64 bits: taken as a double.
        {"18446744073709551616", "18446744073709552000"},
        {"123456789012345678901234567890", "123456789012345680000000000000"},
        {"1e-400", "0"},
    };
    for (const auto& [number, text] : cases) {
        // The number is spliced in unquoted as the raw value of priority.
        auto r = parse_issue(R"({"id":"a","title":"T","priority":)" + number + "}");
        ASSERT_TRUE(r) << number;
        EXPECT_EQ(r->priority, text) << number;
    }
}

// Comments may be objects, where a numeric id becomes its text, or arrays of four entries (id,
// issue_id, author, text) or five (adding created_at). A missing author or created_at comes out as
// an empty string.
TEST(Reader, CommentIdNumberAndArrayForms) {
    auto r = parse_issue(R"({"id":"a","title":"T","comments":[{"id":42,"issue_id":"a","text":"x"},)"
                         R"(["7","a","me","y"],["8","a","me","z","2025-01-01T00:00:00Z"]]})");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->comments.size(), 3u);
    EXPECT_EQ(r->comments[0], (Comment{"42", "a", "", "x", ""}));
    EXPECT_EQ(r->comments[1], (Comment{"7", "a", "me", "y", ""}));
    EXPECT_EQ(r->comments[2], (Comment{"8", "a", "me", "z", "2025-01-01T00:00:00Z"}));
}

// A positional array fills fields in the writer's key order. The number 4 becomes priority "4",
// and fields past the ninth entry keep their defaults, so blocked_by stays empty.
TEST(Reader, PositionalArrayFillsFieldsInOrder) {
    auto r = parse_issue(R"(["a","T","d","closed",4,"bug","as","ow",["l"]])");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->description, "d");
    EXPECT_EQ(r->status, "closed");
    EXPECT_EQ(r->priority, "4");
    EXPECT_EQ(r->issue_type, "bug");
    EXPECT_EQ(r->owner, "ow");
    EXPECT_EQ(r->labels, std::vector<std::string>{"l"});
    EXPECT_TRUE(r->blocked_by.empty());
}

TEST(Reader, EscapesDecoded) {
    auto r = parse_issue(R"({"id":"a","title":"\u00e9\ud83d\ude00\/\"\n","x":1e400})");
    ASSERT_TRUE(r);  // the exact path, because of 1e400
    EXPECT_EQ(r->title, "\u00e9\U0001F600/\"\n");
    auto fast = parse_issue(R"({"id":"a","title":"\u00e9\ud83d\ude00\/\"\n"})");
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->title, r->title);
}

}  // namespace
}  // namespace telmoro::issues
