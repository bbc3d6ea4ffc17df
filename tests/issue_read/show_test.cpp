// `show`: the long, short and pretty JSON forms, and the lookup over the merged list.
#include <gtest/gtest.h>

#include "commands/issue_read_format.hpp"
#include "issue_read/read_repo.hpp"

namespace telmoro::test {
namespace {

using issues::Comment;
using issues::Issue;
namespace ic = issues::commands;

// Fills every optional field so the long form prints each section. The description has a fence
// with an info string and an indented closing fence, and the comment text contains a CRLF.
Issue full_issue() {
    Issue i = issue("tm-full", "Full issue", "in_progress", "1");
    i.issue_type = "bug";
    i.assignee = "ann";
    i.owner = "own";
    i.labels = {"ui", "db"};
    i.parent_id = "tm-par";
    i.updated_at = "2020-01-05T00:00:00Z";
    i.description = "Intro\n```sh\n  code line\n   ```\n\nafter\n";
    i.close_reason = "done";
    i.duplicates = "tm-dup";
    i.superseded_by = "tm-new";
    i.blocked_by = {"tm-b1"};
    i.blocks = {"tm-b2", "tm-b3"};
    i.relates_to = {"x-9"};
    i.implementation = "```\nimpl\n```";
    i.comments = {Comment{"c-1", "tm-full", "ann", "hi\r\nthere", "2020-01-02T00:00:00Z"}};
    return i;
}

// Traced from full_issue: the description's fence lines are dropped, "  code line" keeps its own
// two spaces on top of the two-space indent, and the blank line becomes "  ". The implementation
// keeps its fences. The comment's "hi\r\nthere" becomes "hi" and "there". The status is printed
// upper-case, and priority "1" becomes P1.
const std::string kFullLong =
    "\u25D4 tm-full \u00b7 Full issue   [P1 IN_PROGRESS \u00b7 bug]\n"
    "Owner: own\n"
    "Assignee: ann\n"
    "Labels: ui, db\n"
    "Parent: tm-par\n"
    "Created: 2020-01-01T00:00:00Z \u00b7 Updated: 2020-01-05T00:00:00Z\n"
    "\nDESCRIPTION\n  Intro\n    code line\n  \n  after\n"
    "\nClose reason: done\n"
    "Duplicates: tm-dup\n"
    "Superseded by: tm-new\n"
    "\nDEPENDS ON\n  \u2192 tm-b1\n"
    "\nBLOCKS\n  \u2190 tm-b2\n  \u2190 tm-b3\n"
    "\nRELATED\n  \u2194 x-9\n"
    "\nIMPLEMENTATION\n  ```\n  impl\n  ```\n"
    "\nCOMMENTS\n  2020-01-02T00:00:00Z ann c-1\n    hi\n    there\n";

// The cases show the rules: an empty text gives no lines, a final line feed adds no empty line, a
// CR directly before a LF is dropped, and a trailing lone CR is kept.
TEST(TextLines, SplitsAtLineFeeds) {
    const struct {
        std::string text;
        std::vector<std::string_view> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\nb\r", {"a", "b\r"}},
        {"\n", {""}},
        {"a\n\n", {"a", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(ic::text_lines(c.text), c.lines) << c.text;
}

TEST(ShowForms, LongFormHasEverySectionInOrder) {
    EXPECT_EQ(ic::format_issue_long(full_issue()), kFullLong);
}

// An empty issue_type prints as task. Owner, assignee, labels, parent and all sections are omitted
// when empty.
TEST(ShowForms, LongFormLeavesOutEmptyParts) {
    Issue bare = issue("tm-bare", "Bare");
    bare.issue_type = "";
    EXPECT_EQ(ic::format_issue_long(bare),
              "\u25CB tm-bare \u00b7 Bare   [P2 OPEN \u00b7 task]\n"
              "Created: 2020-01-01T00:00:00Z \u00b7 Updated: 2020-01-01T00:00:00Z\n");

    // Unknown status "done" gets the "?" glyph and stays lower-case, and the non-numeric priority
    // is printed without a P. A description made only of fence lines leaves the DESCRIPTION
    // heading with no body.
    Issue fences = bare;
    fences.description = "```\n  ```rust";
    fences.status = "done";
    fences.priority = "high";
    EXPECT_EQ(ic::format_issue_long(fences),
              "? tm-bare \u00b7 Bare   [high done \u00b7 task]\n"
              "Created: 2020-01-01T00:00:00Z \u00b7 Updated: 2020-01-01T00:00:00Z\n"
              "\nDESCRIPTION\n");
}

// The short form never truncates the title, and it also shows an empty type as task.
TEST(ShowForms, ShortForm) {
    EXPECT_EQ(ic::format_issue_short(full_issue()), "\u25D4 tm-full Full issue [P1] bug\n");
    Issue untyped = issue("tm-x", "A title longer than any table column would ever show it whole");
    untyped.issue_type = "";
    EXPECT_EQ(
        ic::format_issue_short(untyped),
        "\u25CB tm-x A title longer than any table column would ever show it whole [P2] task\n");
}

// Unlike the text forms, JSON keeps the empty issue_type as "". Tab and quotes are escaped, the
// non-ASCII letter is written literally, and empty arrays print as [].
TEST(ShowForms, PrettyJsonKeepsStoredKeyOrderAndEscaping) {
    Issue i = issue("tm-j", "Tab\there \"q\" \u00e9");
    i.issue_type = "";
    i.labels = {"a"};
    i.comments = {Comment{"c-1", "tm-j", "ann", "x\ny", "2020-01-02T00:00:00Z"}};
    EXPECT_EQ(ic::format_issue_pretty_json(i),
              "{\n"
              "  \"id\": \"tm-j\",\n"
              "  \"title\": \"Tab\\there \\\"q\\\" \u00e9\",\n"
              "  \"description\": \"\",\n"
              "  \"status\": \"open\",\n"
              "  \"priority\": \"2\",\n"
              "  \"issue_type\": \"\",\n"
              "  \"assignee\": \"\",\n"
              "  \"owner\": \"\",\n"
              "  \"labels\": [\n"
              "    \"a\"\n"
              "  ],\n"
              "  \"parent_id\": \"\",\n"
              "  \"blocked_by\": [],\n"
              "  \"blocks\": [],\n"
              "  \"relates_to\": [],\n"
              "  \"created_at\": \"2020-01-01T00:00:00Z\",\n"
              "  \"updated_at\": \"2020-01-01T00:00:00Z\",\n"
              "  \"close_reason\": \"\",\n"
              "  \"comments\": [\n"
              "    {\n"
              "      \"id\": \"c-1\",\n"
              "      \"issue_id\": \"tm-j\",\n"
              "      \"author\": \"ann\",\n"
              "      \"text\": \"x\\ny\",\n"
              "      \"created_at\": \"2020-01-02T00:00:00Z\"\n"
              "    }\n"
              "  ],\n"
              "  \"implementation\": \"\",\n"
              "  \"duplicates\": \"\",\n"
              "  \"superseded_by\": \"\"\n"
              "}\n");
}

class ShowTest : public ReadRepoTest {};

// Long and short forms go to stderr, while JSON goes to stdout. --json takes precedence over
// --short. "full" resolves to tm-full.
TEST_F(ShowTest, PrintsOneFormOnItsChannel) {
    seed({issue("a-k3x", "A"), issue("b-k3x", "B"), full_issue()});
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{"show", "full"}, "", kFullLong},
        {{"show", "tm-full", "--short"}, "", "\u25D4 tm-full Full issue [P1] bug\n"},
        {{"show", "full", "--json", "--short"}, ic::format_issue_pretty_json(full_issue()), ""},
    };
    for (const auto& c : cases) {
        const CommandRun run = telmoro(c.args);
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// "k3x" ends both ids, so it is ambiguous. "k3" starts them but doesn't resolve, and the
// upper-case form finds nothing, so the lookup is case-sensitive. Each failure exits 1 with empty
// stdout.
TEST_F(ShowTest, LookupErrors) {
    seed({issue("a-k3x", "A"), issue("b-k3x", "B")});
    const struct {
        std::string id;
        std::string err;
    } cases[] = {
        {"k3x", "Error: Ambiguous ID 'k3x'. Matches: a-k3x, b-k3x\n"},
        {"k3", "Error: Issue not found: k3\n"},
        {"A-K3X", "Error: Issue not found: A-K3X\n"},
    };
    for (const auto& c : cases) {
        const CommandRun run = telmoro({"show", c.id});
        EXPECT_EQ(run.status, 1) << run;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(telmoro({"show", "a-k3x", "--short"}).err, "\u25CB a-k3x A [P2] task\n");
}

// Even with the file deleted, show reports the missing id normally and leaves an empty issue file
// in its place.
TEST_F(ShowTest, MissingIssueFileIsCreatedEmpty) {
    std::filesystem::remove(issue_file());
    const CommandRun run = telmoro({"show", "x"});
    EXPECT_EQ(run.err, "Error: Issue not found: x\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(issue_file()));
    EXPECT_EQ(file_text(), "");
}

}  // namespace
}  // namespace telmoro::test
