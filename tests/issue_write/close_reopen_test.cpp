// `close`, `reopen`, `delete`, `duplicate` and `supersede` end to end.
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "issue_write/issue_repo.hpp"

namespace telmoro::test {
namespace {

using issues::Issue;

// Joins the arguments into a label for failure messages, each in brackets and followed by a space,
// so {"close", "a"} gives "[close] [a] " and an empty argument still shows as "[]".
std::string show_args(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) line += "[" + a + "] ";
    return line;
}

// Nine issues with a mix of statuses and blocker links, kept in seeded_ so that each case can
// restore the file and compare every untouched issue against its seeded form.
class LifecycleTest : public IssueRepoTest {
protected:
    void SetUp() override {
        IssueRepoTest::SetUp();
        // Only records the issue in seeded_; nothing reaches the file until reseed() runs.
        auto add = [&](std::string id, std::string status, std::vector<std::string> blocked_by,
                       std::string reason = "") {
            Issue issue = make_issue(id, "Issue " + id);
            issue.status = std::move(status);
            issue.blocked_by = std::move(blocked_by);
            issue.close_reason = std::move(reason);
            seeded_[issue.id] = issue;
        };
        add("tm-a", "open", {});
        // tm-b has one open blocker, so closing tm-b fails unless tm-a is closed first in the same
        // run or --force is given.
        add("tm-b", "open", {"tm-a"});
        add("tm-c", "open", {"tm-gone", "a"});  // unknown id and a bare suffix: no blockers
        add("tm-d", "closed", {}, "Done");
        // tm-e's only blocker is tm-w, which is wont_fix; closing tm-e succeeds, so the cases
        // treat wont_fix as not open.
        add("tm-e", "open", {"tm-w"});
        // One closed and two open blockers: the refusal for tm-f lists only "tm-a, tm-b", in the
        // order they are named here.
        add("tm-f", "open", {"tm-a", "tm-d", "tm-b"});
        add("tm-g", "in_progress", {});
        add("tm-h", "blocked", {});
        add("tm-w", "wont_fix", {}, "Nope");
        // Writes the seeded issues into the store; until this call the file holds only what the
        // base SetUp created.
        reseed();
    }

    // Rewrites the issue file from seeded_ in map order, which is sorted by id. Each case loop
    // calls it first because all cases share one fixture and an earlier case may have closed,
    // reopened or retired issues.
    void reseed() {
        std::vector<Issue> all;
        for (const auto& [id, issue] : seeded_) all.push_back(issue);
        seed(all);
    }

    // Every seeded issue not named in `changed` is stored exactly as seeded.
    void expect_others_untouched(const std::set<std::string>& changed, const std::string& what) {
        for (const auto& [id, issue] : seeded_) {
            if (!changed.contains(id)) {
                EXPECT_EQ(stored(id), issue) << what << id;
            }
        }
    }

    // Keyed by full id. It is both the source for reseed() and the baseline for
    // expect_others_untouched(), so a test that deletes an issue must erase it here too.
    std::map<std::string, Issue> seeded_;
};

TEST_F(LifecycleTest, CloseHonoursOpenBlockers) {
    // Each case gives the arguments after "close", the exit status, the exact stderr and the ids
    // that must end up closed. "tm-a tm-b" succeeds but "tm-b tm-a" fails, so blockers are judged
    // against issues closed earlier in the same run. A failing case writes nothing, not even the
    // issues named before the bad one. Closed lines come before Skipped lines whatever the
    // argument order, as "d g" shows.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
        std::set<std::string> closed;
    } cases[] = {
        {{"tm-a", "tm-b"}, 0, "Closed tm-a\nClosed tm-b\n", {"tm-a", "tm-b"}},
        {{"tm-b", "tm-a"},
         1,
         "Error: Cannot close tm-b: blocked by open issues: tm-a. Use --force to override.\n",
         {}},
        {{"f"},
         1,
         "Error: Cannot close tm-f: blocked by open issues: tm-a, tm-b. Use --force to override.\n",
         {}},
        {{"b", "--force"}, 0, "Closed tm-b\n", {"tm-b"}},
        {{"c"}, 0, "Closed tm-c\n", {"tm-c"}},
        {{"e", "w"}, 0, "Closed tm-e\nClosed tm-w\n", {"tm-e", "tm-w"}},
        {{"a", "a"}, 0, "Closed tm-a\nSkipped tm-a (already closed)\n", {"tm-a"}},
        {{"d", "g"}, 0, "Closed tm-g\nSkipped tm-d (already closed)\n", {"tm-g"}},
        {{"a", "nope"}, 1, "Error: Issue not found: nope\n", {}},
        {{}, 0, "", {}},
    };
    for (const auto& c : cases) {
        // Restores the seeded file so that each case starts from the same state.
        reseed();
        // Snapshot for the byte comparison that a failing case must pass.
        const std::string before = file_text();
        std::vector<std::string> args = {"close"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string what = show_args(args);
        const Outcome run = telmoro(args);
        EXPECT_EQ(run.status, c.status) << what << run;
        EXPECT_EQ(run.err, c.err) << what;
        // Confirmations and errors go to stderr; without --json, stdout stays empty.
        EXPECT_EQ(run.out, "") << what;
        // A failure must leave the file byte-identical, which rules out partial closes.
        if (c.status != 0) {
            EXPECT_EQ(file_text(), before) << what;
        }
        for (const auto& id : c.closed) {
            const Issue issue = stored(id);
            EXPECT_EQ(issue.status, "closed") << what << id;
            // Without -r the stored reason is the word "Closed".
            EXPECT_EQ(issue.close_reason, "Closed") << what << id;
            // The close must bump updated_at away from the seeded value.
            EXPECT_NE(issue.updated_at, seeded_[id].updated_at) << what << id;
        }
        // Skipped issues, blocked ones and every issue not named must all be stored exactly as
        // seeded.
        expect_others_untouched(c.closed, what);
    }
}

// Three reason sources: literal text is kept as typed, trailing space included; "-" reads stdin
// and "@path" reads a file relative to the working directory. Both drop trailing whitespace and
// newlines but keep leading spaces.
TEST_F(LifecycleTest, CloseReasonFromTextStdinOrFile) {
    TempGitRepo::write_file(work() / "why.txt", "From file\n\n");
    const struct {
        std::vector<std::string> reason;
        std::optional<std::string> stdin_text;
        std::string stored;
    } cases[] = {
        {{"-r", "Fixed in 1.2 "}, {}, "Fixed in 1.2 "},
        {{"--reason", "-"}, "  via stdin \n\n", "  via stdin"},
        {{"-r", "@why.txt"}, {}, "From file"},
    };
    for (const auto& c : cases) {
        reseed();
        // Two issues share one reason, so the stdin text must serve both and not be consumed by
        // the first.
        std::vector<std::string> args = {"close", "a", "g"};
        args.insert(args.end(), c.reason.begin(), c.reason.end());
        const Outcome run = telmoro(args, {.stdin_text = c.stdin_text});
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(stored("tm-a").close_reason, c.stored);
        EXPECT_EQ(stored("tm-g").close_reason, c.stored);
    }

    // A missing reason file fails the whole command with the OS error text and leaves the file
    // byte-identical.
    reseed();
    const std::string before = file_text();
    const Outcome missing = telmoro({"close", "a", "-r", "@nowhere.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "Error: Failed to read file 'nowhere.txt': No such file or directory (os error 2)\n");
    EXPECT_EQ(file_text(), before);
}

// Both closed and wont_fix issues reopen, while open, in_progress and blocked issues are skipped.
// The reason file is read only when some issue is actually reopened, so a bad @path matters only
// if one is.
TEST_F(LifecycleTest, ReopenSkipsWhatIsNotClosed) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
        std::set<std::string> reopened;
    } cases[] = {
        {{"d", "w"}, 0, "Reopened tm-d\nReopened tm-w\n", {"tm-d", "tm-w"}},
        {{"a", "g", "h", "--reason", "why"},
         0,
         "Skipped tm-a (not closed)\nSkipped tm-g (not closed)\nSkipped tm-h (not closed)\n",
         {}},
        // A skipped issue reads no reason, so a missing file does no harm.
        {{"a", "--reason", "@missing.txt"}, 0, "Skipped tm-a (not closed)\n", {}},
        {{"d", "--reason", "@missing.txt"},
         1,
         "Error: Failed to read file 'missing.txt': No such file or directory (os error 2)\n",
         {}},
        {{"d", "nope"}, 1, "Error: Issue not found: nope\n", {}},
        {{}, 0, "", {}},
    };
    for (const auto& c : cases) {
        reseed();
        const std::string before = file_text();
        std::vector<std::string> args = {"reopen"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string what = show_args(args);
        const Outcome run = telmoro(args);
        EXPECT_EQ(run.status, c.status) << what << run;
        EXPECT_EQ(run.err, c.err) << what;
        if (c.status != 0) {
            EXPECT_EQ(file_text(), before) << what;
        }
        for (const auto& id : c.reopened) {
            const Issue issue = stored(id);
            EXPECT_EQ(issue.status, "open") << what << id;
            // Reopening clears the close reason.
            EXPECT_EQ(issue.close_reason, "") << what << id;
            // Without --reason no comment is added.
            EXPECT_TRUE(issue.comments.empty()) << what << id;
            EXPECT_NE(issue.updated_at, seeded_[id].updated_at) << what << id;
        }
        expect_others_untouched(c.reopened, what);
    }
}

// One stdin reason with three ids: both reopened issues get their own comment with the trailing
// newlines trimmed, and the skipped tm-a gets none.
TEST_F(LifecycleTest, ReopenReasonFromStdinServesEveryReopenedIssue) {
    const Outcome run = telmoro({"reopen", "d", "a", "w", "--reason", "-"},
                            {.stdin_text = "Regressed\n\n"});
    ASSERT_EQ(run.status, 0) << run;
    std::set<std::string> comment_ids;
    for (const std::string id : {"tm-d", "tm-w"}) {
        const Issue issue = stored(id);
        ASSERT_EQ(issue.comments.size(), 1u) << id;
        const auto& comment = issue.comments[0];
        EXPECT_EQ(comment.text, "Reopened: Regressed") << id;
        EXPECT_EQ(comment.issue_id, id);
        EXPECT_EQ(comment.author, kUser);
        // The comment carries the same timestamp as the issue's new updated_at.
        EXPECT_EQ(comment.created_at, issue.updated_at);
        EXPECT_EQ(comment.id.size(), 36u);
        comment_ids.insert(comment.id);
    }
    EXPECT_EQ(comment_ids.size(), 2u);
    EXPECT_TRUE(stored("tm-a").comments.empty());
}

// Without --force, delete only previews: a list on stderr or, with --json, a JSON object on
// stdout. An unknown id fails even with --force, before anything is removed. No case writes, so
// one snapshot serves them all and no reseed is needed.
TEST_F(LifecycleTest, DeletePreviewWritesNothing) {
    const std::string before = file_text();
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"a", "b"}, 0, "", "Would delete:\n  tm-a\n  tm-b\nRun with --force to delete.\n"},
        {{}, 0, "", "Would delete:\nRun with --force to delete.\n"},
        {{"a", "--json"}, 0, "{\"message\":\"Run with --force to delete\",\"preview\":[\"tm-a\"]}\n", ""},
        {{"a", "nope"}, 1, "", "Error: Issue not found: nope\n"},
        {{"a", "nope", "--force"}, 1, "", "Error: Issue not found: nope\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"delete"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string what = show_args(args);
        const Outcome run = telmoro(args);
        EXPECT_EQ(run.status, c.status) << what << run;
        EXPECT_EQ(run.out, c.out) << what;
        EXPECT_EQ(run.err, c.err) << what;
        EXPECT_EQ(file_text(), before) << what;
    }
}

TEST_F(LifecycleTest, DeleteForceRemovesAndKeepsOthersLinks) {
    // The same issue named twice, once by suffix and once by full id, is reported twice but
    // removed once.
    const Outcome run = telmoro({"delete", "a", "tm-a", "--force"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err, "Deleted tm-a\nDeleted tm-a\n");
    EXPECT_EQ(stored().size(), seeded_.size() - 1);
    for (const auto& issue : stored()) EXPECT_NE(issue.id, "tm-a");
    // Removed from the baseline so that the untouched check covers the remaining eight issues.
    seeded_.erase("tm-a");
    expect_others_untouched({}, "delete ");  // tm-b and tm-f still name tm-a

    // Runs against the file as the first delete left it, with tm-a already gone.
    const Outcome json = telmoro({"delete", "b", "--force", "--json"});
    ASSERT_EQ(json.status, 0) << json;
    EXPECT_EQ(json.out, "{\"deleted\":[\"tm-b\"]}\n");
    EXPECT_EQ(json.err, "");
}

// duplicate and supersede close the first issue with a generated reason and set duplicates or
// superseded_by, leaving the target issue unchanged. A self-duplicate is accepted, and superseding
// the already closed tm-d replaces its "Done" reason. JSON keys come out in alphabetical order.
TEST_F(LifecycleTest, DuplicateAndSupersedeRetireTheFirstIssue) {
    const struct {
        std::vector<std::string> args;
        std::string retired;
        std::string reason;
        std::string duplicates;
        std::string superseded_by;
        std::string out;
        std::string err;
    } cases[] = {
        {{"duplicate", "a", "--of", "b"}, "tm-a", "Duplicate of tm-b", "tm-b", "", "",
         "Marked tm-a as duplicate of tm-b\n"},
        {{"duplicate", "a", "--of", "tm-b", "--json"}, "tm-a", "Duplicate of tm-b", "tm-b", "",
         "{\"canonical\":\"tm-b\",\"duplicated\":\"tm-a\"}\n", ""},
        {{"duplicate", "a", "--of", "a"}, "tm-a", "Duplicate of tm-a", "tm-a", "", "",
         "Marked tm-a as duplicate of tm-a\n"},
        {{"supersede", "d", "--with", "a"}, "tm-d", "Superseded by tm-a", "", "tm-a", "",
         "Marked tm-d as superseded by tm-a\n"},
        {{"supersede", "d", "--with", "a", "--json"}, "tm-d", "Superseded by tm-a", "", "tm-a",
         "{\"replaced_by\":\"tm-a\",\"superseded\":\"tm-d\"}\n", ""},
    };
    for (const auto& c : cases) {
        reseed();
        const std::string what = show_args(c.args);
        const Outcome run = telmoro(c.args);
        ASSERT_EQ(run.status, 0) << what << run;
        EXPECT_EQ(run.out, c.out) << what;
        EXPECT_EQ(run.err, c.err) << what;
        // Expected state is the seeded issue with only the retiring fields changed; updated_at is
        // checked to differ and then copied over.
        Issue expected = seeded_[c.retired];
        const Issue retired = stored(c.retired);
        EXPECT_NE(retired.updated_at, expected.updated_at) << what;
        expected.status = "closed";
        expected.close_reason = c.reason;
        expected.duplicates = c.duplicates;
        expected.superseded_by = c.superseded_by;
        expected.updated_at = retired.updated_at;
        EXPECT_EQ(retired, expected) << what;
        expect_others_untouched({c.retired}, what);
    }

    // An unknown id in either position fails with no write.
    reseed();
    const std::string before = file_text();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"duplicate", "nope", "--of", "a"},
                                                {"supersede", "a", "--with", "nope"}}) {
        const Outcome run = telmoro(args);
        EXPECT_EQ(run.status, 1) << run;
        EXPECT_EQ(run.err, "Error: Issue not found: nope\n");
        EXPECT_EQ(file_text(), before);
    }
}

// JSON reports list the closed or reopened ids and the skipped ones, use empty arrays when no ids
// are given, and leave stderr empty.
TEST_F(LifecycleTest, JsonReportsOfCloseAndReopen) {
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"close", "a", "d", "--json"}, "{\"closed\":[\"tm-a\"],\"skipped\":[\"tm-d\"]}\n"},
        {{"close", "--json"}, "{\"closed\":[],\"skipped\":[]}\n"},
        {{"reopen", "d", "a", "--json"}, "{\"reopened\":[\"tm-d\"],\"skipped\":[\"tm-a\"]}\n"},
        {{"reopen", "--json"}, "{\"reopened\":[],\"skipped\":[]}\n"},
    };
    for (const auto& c : cases) {
        reseed();
        const Outcome run = telmoro(c.args);
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(run.out, c.out) << show_args(c.args);
        EXPECT_EQ(run.err, "") << show_args(c.args);
    }
}

}  // namespace
}  // namespace telmoro::test
