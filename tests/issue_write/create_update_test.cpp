// `create` and `update` end to end against the built binary.
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "commands/create_update.hpp"
#include "issue_write/issue_repo.hpp"
#include "issues/ids.hpp"
#include "issues/issue_json.hpp"

namespace telmoro::test {
namespace {

using issues::Issue;

// split_list splits on commas, trims whitespace including tabs, newlines and Unicode spaces, and
// drops empty pieces. It keeps duplicates, their order and inner spaces, so "two words" stays one
// piece.
TEST(SplitList, TrimsAndDropsEmptyPieces) {
    const struct {
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b", {"a", "b"}},
        {" ui, ,db,ui ,", {"ui", "db", "ui"}},
        {"", {}},
        {",,", {}},
        {"\u3000x\u00a0,\ty\n", {"x", "y"}},
        {"two words", {"two words"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(issues::commands::split_list(c.text), c.pieces) << '"' << c.text << '"';
    }
}

// Starts from the initialized repository with an empty issue file.
class CreateTest : public IssueRepoTest {};

TEST_F(CreateTest, DefaultsAndConfirmation) {
    const Outcome run = telmoro({"create", "Fix the parser"});
    ASSERT_EQ(run.status, 0) << run;
    const auto all = stored();
    ASSERT_EQ(all.size(), 1u);
    const Issue& issue = all[0];
    EXPECT_EQ(run.out, "");
    // The confirmation goes to stderr, with the id and the title joined by a middle dot.
    EXPECT_EQ(run.err, "Created " + issue.id + " \u00b7 Fix the parser\n");
    // The id is reproducible from the prefix, title, description, creation time and the ids
    // already stored, which are none here.
    EXPECT_EQ(issue.id, issues::generate_id(kPrefix, "Fix the parser", "", issue.created_at, {}));

    Issue expected = issue;  // everything but id and timestamps is fixed
    expected.title = "Fix the parser";
    expected.description = "";
    expected.status = "open";
    expected.priority = "2";
    expected.issue_type = "task";
    expected.assignee = "";
    expected.owner = std::string(kUser);
    expected.labels = {};
    expected.parent_id = "";
    expected.blocked_by = {};
    expected.blocks = {};
    expected.relates_to = {};
    expected.close_reason = "";
    expected.comments = {};
    expected.implementation = "";
    expected.duplicates = "";
    expected.superseded_by = "";
    EXPECT_EQ(issue, expected);
    EXPECT_EQ(issue.created_at, issue.updated_at);
    EXPECT_EQ(issue.created_at.size(), 20u);
}

TEST_F(CreateTest, EveryOptionIsStoredAsGiven) {
    const Issue old = make_issue("tm-old", "Old");
    seed({old});
    TempGitRepo::write_file(work() / "impl.md", "## Plan\n\n");

    // -t overrides the positional title; the type is trimmed, lowercased and "feat" becomes
    // "feature"; "P1" is stored as "1"; -o "" keeps the owner empty instead of defaulting; labels
    // are split with split_list; parent and blockers are stored as typed, including the unknown
    // "nope".
    const Outcome run = telmoro({"create", "positional", "-t", "From flag", "--type", " Feat ", "-p",
                             "P1", "-d", "-", "--implementation", "@impl.md", "-o", "", "-a",
                             "bob", "-l", " ui, ,db,ui ,", "--parent", "old", "--blocked-by",
                             "nope, tm-old"},
                            {.stdin_text = "  described\n\n"});
    ASSERT_EQ(run.status, 0) << run;

    const auto all = stored();
    ASSERT_EQ(all.size(), 2u);
    // Picks the new issue without assuming where it sits in the file.
    const Issue& issue = all[0].id == "tm-old" ? all[1] : all[0];
    EXPECT_EQ(issue.title, "From flag");
    EXPECT_EQ(issue.issue_type, "feature");
    EXPECT_EQ(issue.priority, "1");
    EXPECT_EQ(issue.description, "  described");
    EXPECT_EQ(issue.implementation, "## Plan");
    EXPECT_EQ(issue.owner, "");
    EXPECT_EQ(issue.assignee, "bob");
    EXPECT_EQ(issue.labels, (std::vector<std::string>{"ui", "db", "ui"}));
    EXPECT_EQ(issue.parent_id, "old");  // as typed, not expanded
    EXPECT_EQ(issue.blocked_by, (std::vector<std::string>{"nope", "tm-old"}));
    // The existing id tm-old takes part in the id generation.
    EXPECT_EQ(issue.id, issues::generate_id(kPrefix, "From flag", "  described", issue.created_at,
                                            {"tm-old"}));
    EXPECT_EQ(stored("tm-old"), old);  // the issues it names are not touched
}

// A title of only spaces is accepted and stored untrimmed, while "" is rejected.
TEST_F(CreateTest, TitleOfBlanksIsKept) {
    const Outcome run = telmoro({"create", "  ", "--silent"});
    ASSERT_EQ(run.status, 0) << run;
    // --silent prints the id and a newline; the newline is stripped to look the issue up.
    EXPECT_EQ(stored(run.out.substr(0, run.out.size() - 1)).title, "  ");
}

// --silent prints just the id and --json prints the stored JSON line; --json wins when both are
// given. Neither prints the confirmation on stderr.
TEST_F(CreateTest, SilentAndJsonPrintOnlyTheResultOnStdout) {
    const struct {
        std::vector<std::string> flags;
        bool json;
    } cases[] = {{{"--silent"}, false}, {{"--json"}, true}, {{"--json", "--silent"}, true}};
    int n = 0;
    for (const auto& c : cases) {
        // Distinct titles, because the issues of all cases accumulate in one file.
        const std::string title = "Case " + std::to_string(n++);
        std::vector<std::string> args = {"create", title};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const Outcome run = telmoro(args);
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(run.err, "") << title;
        Issue issue;
        for (const auto& i : stored()) {
            if (i.title == title) issue = i;
        }
        ASSERT_FALSE(issue.id.empty()) << title;
        if (c.json) {
            const std::string line = issues::issue_to_json(issue) + "\n";
            EXPECT_EQ(run.out, line) << title;
            // The printed line must appear byte for byte in the issue file.
            EXPECT_NE(file_text().find(line), std::string::npos) << "same bytes as the file";
        } else {
            EXPECT_EQ(run.out, issue.id + "\n");
        }
    }
}

// Owner falls back from the trimmed git user.name to USER, and to "Unknown" when USER is empty or
// removed.
TEST_F(CreateTest, OwnerDefaultsToGitUserThenUserThenUnknown) {
    const struct {
        std::optional<std::string> git_name;  // nullopt: unset
        std::string user_env;                 // "USER=..." or "USER" (removed)
        std::string owner;
    } cases[] = {
        {"  Spaced Name  ", "USER=tester", "Spaced Name"},
        {std::nullopt, "USER=agent7", "agent7"},
        {std::nullopt, "USER=", "Unknown"},
        {std::nullopt, "USER", "Unknown"},
    };
    for (const auto& c : cases) {
        if (c.git_name) {
            git(work(), {"config", "user.name", *c.git_name});
        } else {
            // run_git's outcome is not checked, since unsetting a key that is already absent makes
            // git fail.
            run_git(work(), {"config", "--unset", "user.name"});
        }
        // These env entries come after the fixture's defaults, so this USER is the one that
        // applies.
        const Outcome run = telmoro({"create", "Owned by " + c.owner, "--silent"}, {.env = {c.user_env}});
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(stored(run.out.substr(0, run.out.size() - 1)).owner, c.owner) << c.user_env;
    }
}

// Twenty concurrent processes share one title. Every run must succeed, print a distinct id, and
// the file must hold exactly those twenty, with no write lost.
TEST_F(CreateTest, TwentyParallelCreatesKeepAllTwenty) {
    std::vector<Outcome> runs(20);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // One title for all: the ids differ only because each create sees the others.
        threads.emplace_back([&, i] { runs[i] = telmoro({"create", "Same title", "--silent"}); });
    }
    for (auto& t : threads) t.join();

    std::set<std::string> printed;
    for (const auto& run : runs) {
        ASSERT_EQ(run.status, 0) << run;
        printed.insert(run.out.substr(0, run.out.size() - 1));
    }
    std::set<std::string> kept;
    for (const auto& issue : stored()) kept.insert(issue.id);
    EXPECT_EQ(printed.size(), 20u);
    EXPECT_EQ(kept, printed);
}

class WriteErrorsTest : public IssueRepoTest {};

// Every failure: status 1, the one error line, nothing on stdout, the file
// byte-identical and no sync.
TEST_F(WriteErrorsTest, FailuresReportOnceAndLeaveTheFileAlone) {
    // Two ids with the same suffix "abc", so that "update abc" is ambiguous.
    seed({make_issue("tm-abc", "First"), make_issue("zz-abc", "Second")});
    // HOME's temp directory, which is not a git repository.
    const std::filesystem::path outside = home_.path();  // not a git repository
    // A git repository where init never ran.
    const std::filesystem::path plain = home_.path() / "plain";
    std::filesystem::create_directories(plain);
    git(plain, {"init", "-q"});
    // Case order shows the order of the checks. The title is checked before the repository. The
    // description file is read before the priority is validated, the implementation file after it.
    // A missing issue is reported before any file is read. A close refusal comes before priority
    // validation. Type and priority are trimmed, and the type lowercased, before the message shows
    // them.
    const std::string missing =
        "Failed to read file 'missing.md': No such file or directory (os error 2)";
    const std::string bad_priority = "Invalid priority '9'. Use 0-4 or P0-P4.";
    const std::string no_close = "Cannot close via update. Use 'telmoro close <id>' instead.";

    const struct {
        std::vector<std::string> args;
        std::string message;
        std::optional<std::filesystem::path> cwd;
    } cases[] = {
        {{"create"}, "Title is required", outside},
        {{"create", "x"}, "Not inside a git repository", outside},
        {{"create", "x"}, "Not initialized. Run `telmoro init` first.", plain},
        {{"update", "abc"}, "Not initialized. Run `telmoro init` first.", plain},
        {{"create", ""}, "Title cannot be empty", {}},
        {{"create", "x", "-t", ""}, "Title cannot be empty", {}},
        {{"create", "x", "-p", "9"}, bad_priority, {}},
        {{"create", "x", "-p", " "}, "Invalid priority ''. Use 0-4 or P0-P4.", {}},
        {{"create", "x", "--type", " Story"},
         "Invalid issue type 'story'. Valid: bug, feature, task, epic, chore, decision.",
         {}},
        {{"create", "x", "-p", "9", "-d", "@missing.md"}, missing, {}},  // description first
        {{"create", "x", "-p", "9", "--implementation", "@missing.md"}, bad_priority, {}},
        {{"update", "nope"}, "Issue not found: nope", {}},
        {{"update", "nope", "-d", "@missing.md"}, "Issue not found: nope", {}},
        {{"update", "abc"}, "Ambiguous ID 'abc'. Matches: tm-abc, zz-abc", {}},
        {{"update", "tm-abc", "--title", ""}, "Title cannot be empty", {}},
        {{"update", "tm-abc", "-s", "closed"}, no_close, {}},
        {{"update", "tm-abc", "-s", "closed", "-p", "9"}, no_close, {}},
        {{"update", "tm-abc", "-p", "high"}, "Invalid priority 'high'. Use 0-4 or P0-P4.", {}},
        {{"update", "tm-abc", "--type", "story"},
         "Invalid issue type 'story'. Valid: bug, feature, task, epic, chore, decision.",
         {}},
        {{"update", "tm-abc", "-s", "open", "--implementation", "@missing.md"}, missing, {}},
    };
    const std::string before = file_text();
    // Origin's branch head, used to show that no case started a sync.
    const std::string origin_head = git(origin(), {"rev-parse", std::string(kBranch)});
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += "[" + a + "] ";
        const Outcome run = telmoro(c.args, {.cwd = c.cwd});
        EXPECT_EQ(run.status, 1) << line << run;
        EXPECT_EQ(run.err, "Error: " + c.message + "\n") << line;
        EXPECT_EQ(run.out, "") << line;
        EXPECT_EQ(file_text(), before) << line;
    }
    EXPECT_EQ(git(origin(), {"rev-parse", std::string(kBranch)}), origin_head) << "no sync ran";
    // No temporary file is left beside the issue file.
    EXPECT_FALSE(std::filesystem::exists(issue_file().string() + ".tmp"));
}

class UpdateTest : public IssueRepoTest {
protected:
    void SetUp() override {
        IssueRepoTest::SetUp();
        Issue b = make_issue("tm-b2", "Second");
        b.labels = {"keep", "gone", "both"};
        // Index 1 is tm-b2, whose labels exercise adding and removing.
        seeded_ = {make_issue("tm-a1", "First"), b, make_issue("tm-c3", "Third")};
        seed(seeded_);
    }
    std::vector<Issue> seeded_;
};

// With no options only updated_at of the named issue changes, and changed_lines shows exactly one
// line altered in place: that issue's line.
TEST_F(UpdateTest, NoOptionsTouchesOnlyUpdatedAtOfThatIssue) {
    const std::string before = file_text();
    const Outcome run = telmoro({"update", "b2"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err, "Updated tm-b2\n");  // suffix in, full id out
    EXPECT_EQ(run.out, "");

    Issue expected = seeded_[1];
    const Issue now = stored("tm-b2");
    EXPECT_NE(now.updated_at, expected.updated_at);
    EXPECT_EQ(now.updated_at.size(), 20u);
    expected.updated_at = now.updated_at;
    EXPECT_EQ(now, expected);
    EXPECT_EQ(changed_lines(before, file_text()), std::vector<std::string>{issues::issue_to_json(now)});
}

TEST_F(UpdateTest, OptionsApplyInOrder) {
    TempGitRepo::write_file(work() / "impl.md", "Steps\n");
    // "in progress" becomes in_progress and "p0" becomes 0. Labels: x is appended, while keep and
    // both are already present and are not added twice; gone and both are then removed, leaving
    // {"keep", "x"}. The parent is stored as typed.
    const Outcome run = telmoro({"update", "tm-b2", "--title", "Renamed", "-s", "in progress", "-p",
                             "p0", "--type", "BUG", "-o", "olga", "-a", "", "-d", "-",
                             "--implementation", "@impl.md", "--add-label", "x", "--add-label",
                             "keep", "--add-label", "both", "--remove-label", "gone",
                             "--remove-label", "both", "--parent", "a1", "--silent"},
                            {.stdin_text = "new text \n"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out, "tm-b2\n");
    const Issue issue = stored("tm-b2");
    EXPECT_EQ(issue.title, "Renamed");
    EXPECT_EQ(issue.status, "in_progress");
    EXPECT_EQ(issue.priority, "0");
    EXPECT_EQ(issue.issue_type, "bug");
    EXPECT_EQ(issue.owner, "olga");
    EXPECT_EQ(issue.assignee, "");  // an explicit empty assignee beats auto-assign
    EXPECT_EQ(issue.description, "new text");
    EXPECT_EQ(issue.implementation, "Steps");
    EXPECT_EQ(issue.labels, (std::vector<std::string>{"keep", "x"}));
    EXPECT_EQ(issue.parent_id, "a1");
}

// When the resulting status is in_progress and the assignee is empty, the user is assigned, even
// if the status was already in_progress and only the title changed. An explicit -a "" prevents it
// and an existing assignee is kept.
TEST_F(UpdateTest, InProgressWithoutAssigneeIsAssignedToTheUser) {
    const struct {
        std::string status;
        std::string assignee;
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {"open", "", {"-s", "in_progress"}, std::string(kUser)},
        {"open", "", {"-s", "in_progress", "-a", ""}, ""},
        {"in_progress", "", {"--title", "Still going"}, std::string(kUser)},
        {"in_progress", "ann", {"-s", "in_progress"}, "ann"},
        {"open", "", {"--title", "Not started"}, ""},
        {"open", "", {"-s", "blocked"}, ""},
    };
    for (const auto& c : cases) {
        // seed() replaces the whole file, so each case starts with just this issue.
        Issue issue = make_issue("tm-x1", "Subject");
        issue.status = c.status;
        issue.assignee = c.assignee;
        seed({issue});
        std::vector<std::string> args = {"update", "tm-x1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome run = telmoro(args);
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(stored("tm-x1").assignee, c.expected) << c.status << " " << c.args[1];
    }
}

TEST_F(UpdateTest, JsonPrintsTheStoredLine) {
    const Outcome run = telmoro({"update", "tm-c3", "-p", "4", "--json", "--silent"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, issues::issue_to_json(stored("tm-c3")) + "\n");
}

// A status change triggers a sync: stderr starts with the confirmation and "Syncing…", "wontfix"
// is stored as wont_fix, origin's copy matches the local file, and the pushed commit's subject
// starts with "telmoro sync: ".
TEST_F(UpdateTest, StatusChangeCommitsAndPushes) {
    const Outcome run = telmoro({"update", "a1", "--status", "wontfix"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err.rfind("Updated tm-a1\nSyncing\u2026\n", 0), 0u) << run;
    EXPECT_EQ(run.err.find("Sync failed"), std::string::npos) << run;
    EXPECT_EQ(stored("tm-a1").status, "wont_fix");
    EXPECT_EQ(origin_file(), file_text());
    EXPECT_EQ(git(origin(), {"log", "-1", "--format=%s", std::string(kBranch)}).rfind("telmoro sync: ", 0),
              0u);
}

TEST_F(UpdateTest, FailedFollowUpSyncIsOnlyANotice) {
    // Without an e-mail address git refuses to commit, so the sync fails.
    git(work(), {"config", "--unset", "user.email"});
    // Keeps git from guessing an identity, so the commit really fails.
    git(work(), {"config", "user.useConfigOnly", "true"});
    const Outcome run = telmoro({"update", "a1", "--status", "in_progress", "--silent"});
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out, "tm-a1\n");
    // --silent drops the "Updated" line, so stderr begins with "Syncing…".
    EXPECT_EQ(run.err.rfind("Syncing\u2026\n", 0), 0u) << run;
    EXPECT_NE(run.err.find("\nSync failed: Commit failed: "), std::string::npos) << run;
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_EQ(stored("tm-a1").status, "in_progress");  // the change itself stays
    // origin's branch still holds the issue file with no contents.
    EXPECT_EQ(origin_file(), "");
}

}  // namespace
}  // namespace telmoro::test
