// `comment`, `dep` and `migrate import-jsonl` end to end against the built binary.
#include <gtest/gtest.h>

#include <thread>

#include "issue_read/read_repo.hpp"
#include "issues/issue_json.hpp"

namespace telmoro::test {
namespace {

using issues::Comment;
using issues::Issue;

// Two comments share the id c-1, so edit and delete can show first-match versus every-match
// behaviour. tm-bbb starts without comments.
class CommentTest : public ReadRepoTest {
  protected:
    void SetUp() override {
        ReadRepoTest::SetUp();
        Issue a = issue("tm-aaa", "First");
        a.comments = {Comment{"c-1", "tm-aaa", "ann", "one", "2020-01-02T00:00:00Z"},
                      Comment{"c-2", "tm-aaa", "bob", "two", "2020-01-03T00:00:00Z"},
                      Comment{"c-1", "tm-aaa", "cat", "again", "2020-01-04T00:00:00Z"}};
        seed({a, issue("tm-bbb", "Second")});
    }
};

TEST_F(CommentTest, AddAppendsACommentWithTheFullIssueId) {
    // The short id "bbb" resolves to tm-bbb. Human-readable output goes to stderr, and stdout
    // stays empty.
    const CommandRun run = telmoro({"comment", "add", "bbb", "looks good"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Comment added to tm-bbb\n");
    const Issue b = stored("tm-bbb");
    ASSERT_EQ(b.comments.size(), 1u);
    const Comment& c = b.comments[0];
    EXPECT_EQ(c.issue_id, "tm-bbb");
    EXPECT_EQ(c.author, kUser);
    EXPECT_EQ(c.text, "looks good");
    // 36 characters is the length of a hyphenated UUID string. The comment's created_at equals the
    // issue's new updated_at, so one timestamp serves both.
    EXPECT_EQ(c.id.size(), 36u);
    EXPECT_EQ(c.created_at, b.updated_at);
    EXPECT_NE(b.updated_at, "2020-01-01T00:00:00Z");
}

TEST_F(CommentTest, AddJsonAuthorAndTextSources) {
    TempGitRepo::write_file(work() / "note.md", "from a file\n\n");
    // Text sources: a literal argument, "-" for stdin, or "@path" read relative to the work
    // directory. Trailing newlines are trimmed, but leading spaces stay. An explicit empty
    // --author is stored as empty; without --author, kUser is used.
    const struct {
        std::string text_arg;
        std::vector<std::string> options;
        std::optional<std::string> input;
        std::string author;
        std::string text;
    } cases[] = {
        {"plain", {"--author", ""}, std::nullopt, "", "plain"},
        {"plain", {"--author", "Zo\u00eb"}, std::nullopt, "Zo\u00eb", "plain"},
        {"-", {}, "  piped\n\n", std::string(kUser), "  piped"},
        {"@note.md", {}, std::nullopt, std::string(kUser), "from a file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"comment", "add", "tm-bbb", c.text_arg};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("--json");
        const CommandRun run = telmoro(args, c.input);
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(run.err, "");
        const Comment last = stored("tm-bbb").comments.back();
        // With --json, stdout carries exactly the stored comment's JSON, and stderr stays empty.
        EXPECT_EQ(run.out, issues::comment_to_json(last) + "\n");
        EXPECT_EQ(last.author, c.author);
        EXPECT_EQ(last.text, c.text);
    }
}

TEST_F(CommentTest, FailuresLeaveTheFileByteIdentical) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"comment", "add", "tm-aaa"}, "Comment text is required"},
        {{"comment", "add", "tm-aaa", "-"}, "Comment text cannot be empty"},
        {{"comment", "add", "tm-aaa", "@missing.txt"}, "Failed to read file 'missing.txt': "},
        {{"comment", "add", "nope", "hi"}, "Issue not found: nope"},
        {{"comment", "edit", "tm-aaa", "c-1"}, "Comment text is required"},
        {{"comment", "edit", "tm-aaa", "1", "x"}, "Comment not found: 1"},
        {{"comment", "edit", "tm-bbb", "c-1", "x"}, "Comment not found: c-1"},
        {{"comment", "delete", "tm-aaa", "c-9"}, "Comment not found: c-9"},
        {{"dep", "add", "tm-aaa", "nope"}, "Issue not found: nope"},
        {{"dep", "add", "tm-aaa", "tm-bbb", "--type", "Blocks"},
         "Invalid dependency type 'Blocks'. Use 'blocks' or 'related'."},
        {{"dep", "remove", "nope", "tm-bbb"}, "Issue not found: nope"},
        {{"migrate", "import-jsonl", "absent.jsonl"}, "File not found: absent.jsonl"},
    };
    // Each case must exit 1 with empty stdout and an "Error: " message. The file text is compared
    // with the snapshot after every case, not just at the end. starts_with lets the file-read
    // error carry trailing system detail. Comment ids must match whole ("1" does not find c-1), a
    // comment is looked up only on its own issue, and the dependency type is case-sensitive.
    const std::string before = file_text();
    for (const auto& c : cases) {
        const CommandRun run = telmoro(c.args);
        EXPECT_EQ(run.status, 1) << run;
        EXPECT_EQ(run.out, "") << run;
        EXPECT_TRUE(run.err.starts_with("Error: " + c.message)) << run;
        EXPECT_EQ(file_text(), before) << run;
    }
}

TEST_F(CommentTest, EditChangesTheFirstMatchOnly) {
    // Edit accepts empty stdin and stores empty text, although add rejects it. Only the first c-1
    // changes; the third keeps "again", and id, author and created_at stay as they were.
    const CommandRun run = telmoro({"comment", "edit", "aaa", "c-1", "-", "--json"}, "");
    ASSERT_EQ(run.status, 0) << run;
    const Issue a = stored("tm-aaa");
    ASSERT_EQ(a.comments.size(), 3u);
    EXPECT_EQ(a.comments[0], (Comment{"c-1", "tm-aaa", "ann", "", "2020-01-02T00:00:00Z"}));
    EXPECT_EQ(a.comments[2].text, "again");
    EXPECT_EQ(run.out, issues::comment_to_json(a.comments[0]) + "\n");
    EXPECT_NE(a.updated_at, "2020-01-01T00:00:00Z");

    const CommandRun plain = telmoro({"comment", "edit", "aaa", "c-2", "new"});
    ASSERT_EQ(plain.status, 0) << plain;
    EXPECT_EQ(plain.err, "Comment updated on tm-aaa\n");
    EXPECT_EQ(stored("tm-aaa").comments[1].text, "new");
}

TEST_F(CommentTest, DeleteRemovesEveryMatch) {
    // Both c-1 comments go, and the JSON reply names only the deleted id.
    const CommandRun run = telmoro({"comment", "delete", "aaa", "c-1", "--json"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out, "{\"deleted\":\"c-1\"}\n");
    const Issue a = stored("tm-aaa");
    ASSERT_EQ(a.comments.size(), 1u);
    EXPECT_EQ(a.comments[0].id, "c-2");
    EXPECT_NE(a.updated_at, "2020-01-01T00:00:00Z");

    const CommandRun plain = telmoro({"comment", "delete", "aaa", "c-2"});
    EXPECT_EQ(plain.err, "Comment c-2 deleted from tm-aaa\n");
}

TEST_F(CommentTest, ListForms) {
    Issue a = issue("tm-aaa", "First");
    a.comments = {
        Comment{"c-1", "tm-aaa", "ann", "line one\r\n\nline three", "2020-01-02T00:00:00Z"},
        Comment{"c-2", "tm-aaa", "", "", "2020-01-03T00:00:00Z"}};
    seed({a, issue("tm-bbb", "Second")});

    // Each comment prints a header line (two spaces, created_at, author, id), then its text lines
    // indented by four with CRLF taken as a line break, then a blank line. An empty author leaves
    // a double space, and empty text prints no body line.
    const CommandRun text = telmoro({"comment", "list", "aaa"});
    ASSERT_EQ(text.status, 0) << text;
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err,
              "  2020-01-02T00:00:00Z ann c-1\n    line one\n    \n    line three\n\n"
              "  2020-01-03T00:00:00Z  c-2\n\n");

    EXPECT_EQ(telmoro({"comment", "list", "aaa", "--json"}).out,
              issues::comments_to_json_array(a.comments) + "\n");
    // With no comments, JSON gives an empty array, while text mode prints a message on stderr.
    EXPECT_EQ(telmoro({"comment", "list", "bbb", "--json"}).out, "[]\n");
    EXPECT_EQ(telmoro({"comment", "list", "bbb"}).err, "No comments on tm-bbb\n");
}

// Each add holds the issue-file lock for its read-modify-write.
TEST_F(CommentTest, ParallelAddsKeepEveryComment) {
    constexpr int kRuns = 10;
    std::vector<std::thread> threads;
    // runs is sized before any thread starts, and each thread writes only its own slot, so the
    // vector is never resized while threads run. A lost update in any add would leave fewer than
    // ten comments.
    std::vector<CommandRun> runs(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        threads.emplace_back([&, i] {
            runs[static_cast<std::size_t>(i)] =
                telmoro({"comment", "add", "tm-bbb", "note " + std::to_string(i)});
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& run : runs) EXPECT_EQ(run.status, 0) << run;
    EXPECT_EQ(stored("tm-bbb").comments.size(), static_cast<std::size_t>(kRuns));
}

class DepTest : public ReadRepoTest {
  protected:
    void SetUp() override {
        ReadRepoTest::SetUp();
        // Three issues without links.
        seed({issue("tm-aaa", "A"), issue("tm-bbb", "B"), issue("tm-ccc", "C")});
    }
};

TEST_F(DepTest, BlocksLinksBothSidesOnceAndTouchesBoth) {
    // The message reads "tm-aaa blocks tm-bbb", and the stored fields put tm-bbb in tm-aaa's
    // blocked_by and tm-aaa in tm-bbb's blocks.
    const CommandRun run = telmoro({"dep", "add", "aaa", "bbb"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err, "Added dependency: tm-aaa blocks tm-bbb\n");
    EXPECT_EQ(stored("tm-aaa").blocked_by, std::vector<std::string>{"tm-bbb"});
    EXPECT_EQ(stored("tm-bbb").blocks, std::vector<std::string>{"tm-aaa"});

    // Again: no second entry, but both issues are touched anew.
    Issue a = stored("tm-aaa");
    Issue b = stored("tm-bbb");
    // Both stamps are reset and the issues reseeded, so the repeated add can be seen to touch
    // them. tm-ccc is reseeded through issue() and must keep that stamp, which shows the add
    // leaves other issues alone.
    a.updated_at = b.updated_at = "2020-01-01T00:00:00Z";
    seed({a, b, issue("tm-ccc", "C")});
    const CommandRun again = telmoro({"dep", "add", "tm-aaa", "tm-bbb", "--json"});
    ASSERT_EQ(again.status, 0) << again;
    EXPECT_EQ(again.out, "{\"source\":\"tm-aaa\",\"target\":\"tm-bbb\",\"type\":\"blocks\"}\n");
    EXPECT_EQ(stored("tm-aaa").blocked_by.size(), 1u);
    EXPECT_EQ(stored("tm-bbb").blocks.size(), 1u);
    EXPECT_NE(stored("tm-aaa").updated_at, "2020-01-01T00:00:00Z");
    EXPECT_NE(stored("tm-bbb").updated_at, "2020-01-01T00:00:00Z");
    EXPECT_EQ(stored("tm-ccc").updated_at, "2020-01-01T00:00:00Z");
}

TEST_F(DepTest, RelatedThenRemoveFromTheOtherSide) {
    // A related link is stored on both sides. The second add makes a blocks link from tm-aaa to
    // tm-ccc.
    ASSERT_EQ(telmoro({"dep", "add", "aaa", "bbb", "--type", "related"}).status, 0);
    ASSERT_EQ(telmoro({"dep", "add", "aaa", "ccc"}).status, 0);
    EXPECT_EQ(stored("tm-aaa").relates_to, std::vector<std::string>{"tm-bbb"});
    EXPECT_EQ(stored("tm-bbb").relates_to, std::vector<std::string>{"tm-aaa"});

    // Removing from the other side deletes the related link on both issues, and the blocks link to
    // tm-ccc survives.
    const CommandRun run = telmoro({"dep", "remove", "bbb", "aaa", "--json"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out, "{\"removed\":true,\"source\":\"tm-bbb\",\"target\":\"tm-aaa\"}\n");
    EXPECT_TRUE(stored("tm-aaa").relates_to.empty());
    EXPECT_TRUE(stored("tm-bbb").relates_to.empty());
    EXPECT_EQ(stored("tm-aaa").blocked_by, std::vector<std::string>{"tm-ccc"});  // other links stay

    // Removing a link that does not exist still succeeds with the same message.
    const CommandRun unlinked = telmoro({"dep", "remove", "bbb", "ccc"});
    ASSERT_EQ(unlinked.status, 0) << unlinked;
    EXPECT_EQ(unlinked.err, "Removed dependency between tm-bbb and tm-ccc\n");
}

TEST_F(DepTest, SelfLinkIsAllowed) {
    // Nothing rejects a self link, so the issue lands in both of its own lists.
    ASSERT_EQ(telmoro({"dep", "add", "aaa", "aaa"}).status, 0);
    EXPECT_EQ(stored("tm-aaa").blocked_by, std::vector<std::string>{"tm-aaa"});
    EXPECT_EQ(stored("tm-aaa").blocks, std::vector<std::string>{"tm-aaa"});
}

TEST_F(DepTest, ListDirections) {
    Issue all = issue("tm-aaa", "A");
    all.blocked_by = {"tm-bbb"};
    all.blocks = {"tm-ccc"};
    all.relates_to = {"x-1"};
    Issue down_only = issue("tm-ddd", "D");
    down_only.blocked_by = {"tm-aaa"};
    seed({all, issue("tm-bbb", "B"), issue("tm-ccc", "C"), down_only});

    // Each direction lists only the issue's own fields: tm-bbb's blocks is never filled, even
    // though tm-aaa names it as a blocker. The default shows blocked_by and related, "up" shows
    // blocks and related, and "both" shows all three. An unknown direction prints only related as
    // text but all three keys in JSON. JSON keeps the direction's keys even when empty. Empty text
    // appears for ddd up, whereas bbb with no links gets the "No dependencies" line. x-1 names no
    // seeded issue and is listed anyway.
    const std::string blocked = "Blocked by:\n  \u2192 tm-bbb\n";
    const std::string blocks = "Blocks:\n  \u2190 tm-ccc\n";
    const std::string related = "Related:\n  \u2194 x-1\n";
    const struct {
        std::string id;
        std::vector<std::string> direction;
        std::string text;
        std::string json;
    } cases[] = {
        {"aaa", {}, blocked + related, R"({"blocked_by":["tm-bbb"],"relates_to":["x-1"]})"},
        {"aaa",
         {"--direction", "up"},
         blocks + related,
         R"({"blocks":["tm-ccc"],"relates_to":["x-1"]})"},
        {"aaa",
         {"--direction", "both"},
         blocked + blocks + related,
         R"({"blocked_by":["tm-bbb"],"blocks":["tm-ccc"],"relates_to":["x-1"]})"},
        {"aaa",
         {"--direction", "sideways"},
         related,
         R"({"blocked_by":["tm-bbb"],"blocks":["tm-ccc"],"relates_to":["x-1"]})"},
        {"ddd", {"--direction", "up"}, "", R"({"blocks":[],"relates_to":[]})"},
        {"bbb", {}, "No dependencies for tm-bbb\n", R"({"blocked_by":[],"relates_to":[]})"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"dep", "list", c.id};
        args.insert(args.end(), c.direction.begin(), c.direction.end());
        const CommandRun text = telmoro(args);
        ASSERT_EQ(text.status, 0) << text;
        EXPECT_EQ(text.err, c.text) << c.id;
        args.push_back("--json");
        EXPECT_EQ(telmoro(args).out, c.json + "\n") << c.id;
    }
}

class ImportTest : public ReadRepoTest {};

TEST_F(ImportTest, AddsNewerAndTiedIssuesKeepsNewerLocalOnes) {
    // Incoming replaces local when its updated_at is newer or equal, so the tie replaces tm-tie,
    // comment included. An empty local stamp loses to any incoming stamp. The later tm-old stays
    // local. The "not json" line is skipped and not counted, giving 4 read, 1 added and 2 updated.
    Issue kept = issue("tm-old", "local newer");
    kept.updated_at = "2024-06-01T00:00:00Z";
    Issue replaced = issue("tm-tie", "local tie");
    Issue empty_stamp = issue("tm-emp", "local without stamp");
    empty_stamp.updated_at = "";
    seed({empty_stamp, kept, replaced});

    Issue older = issue("tm-old", "incoming older");
    older.updated_at = "2024-01-01T00:00:00Z";
    Issue tie = issue("tm-tie", "incoming tie");
    tie.comments = {Comment{"c", "tm-tie", "a", "t", ""}};
    Issue any = issue("tm-emp", "incoming replaces empty stamp");
    Issue fresh = issue("tm-new", "incoming new");
    TempGitRepo::write_file(work() / "in.jsonl", issues::issue_to_json(fresh) + "\nnot json\n" +
                                                     issues::issue_to_json(older) + "\n" +
                                                     issues::issue_to_json(tie) + "\n" +
                                                     issues::issue_to_json(any) + "\n");

    const CommandRun run = telmoro({"migrate", "import-jsonl", "in.jsonl"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "Imported from in.jsonl: 4 issues read, 1 added, 2 updated (4 total)\n"
              "Run `telmoro sync` to push changes to the remote.\n");
    EXPECT_EQ(stored("tm-old"), kept);
    EXPECT_EQ(stored("tm-tie"), tie);
    EXPECT_EQ(stored("tm-emp"), any);
    EXPECT_EQ(stored("tm-new"), fresh);
    // Written sorted by id.
    EXPECT_EQ(file_text(), issues::issue_to_json(any) + "\n" + issues::issue_to_json(fresh) + "\n" +
                               issues::issue_to_json(kept) + "\n" + issues::issue_to_json(tie) +
                               "\n");
}

TEST_F(ImportTest, NothingNewerStillRewritesTheFile) {
    Issue local = issue("tm-aaa", "local");
    local.updated_at = "2024-06-01T00:00:00Z";
    seed_text("\n" + issues::issue_to_json(local) + "\n");  // a rewrite drops the blank line
    Issue incoming = issue("tm-aaa", "older");
    TempGitRepo::write_file(work() / "in.jsonl", issues::issue_to_json(incoming) + "\n");

    // The incoming issue() stamp is older than 2024-06-01, so nothing changes, the message says
    // so, and the file is still rewritten.
    const CommandRun run = telmoro({"migrate", "import-jsonl", "in.jsonl"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err,
              "Imported from in.jsonl: 1 issues read, 0 added, 0 updated (1 total)\n"
              "No changes made \u2014 all incoming issues already present.\n");
    EXPECT_EQ(file_text(), issues::issue_to_json(local) + "\n");
}

}  // namespace
}  // namespace telmoro::test
