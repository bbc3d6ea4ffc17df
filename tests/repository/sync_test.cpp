// `telmoro sync` between two clones and a bare origin.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "issues/jsonl.hpp"
#include "issues/store.hpp"
#include "issues/sync.hpp"
#include "repository/repo_fixture.hpp"

namespace telmoro::test {
namespace {

namespace fs = std::filesystem;
using issues::Issue;

// Three stamps one second apart, so every test can say which edit is later.
const std::string T1 = "2024-01-01T00:00:01Z";
const std::string T2 = "2024-01-01T00:00:02Z";
const std::string T3 = "2024-01-01T00:00:03Z";

// Before each test, work is initialized and b_ is a second clone set up from it, so both share
// origin's sync branch.
class SyncTest : public RepoTest {
protected:
    void SetUp() override {
        RepoTest::SetUp();
        init_repo(work());
        b_ = second_clone("b");
    }

    // A sync that must succeed.
    Outcome sync(const fs::path& checkout, std::vector<std::string> flags = {},
                 const RunOptions& options = {}) const {
        // "sync" goes before the caller's flags; a nonzero status is recorded as a failure, but
        // the outcome is still returned so later checks can run.
        flags.insert(flags.begin(), "sync");
        Outcome run = telmoro(checkout, flags, options);
        EXPECT_EQ(run.status, 0) << run;
        return run;
    }
    // Local issues pushed from `work` and pulled into `b`.
    void share(const std::vector<Issue>& list) const {
        write_issues(work(), list);
        sync(work());
        sync(b_);
        // Both sides are compared as sorted summaries, so the order of the given list does not
        // matter.
        auto expected = summary(list);
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(summary(read_issues(b_)), expected);
    }
    std::string head(const fs::path& checkout) const {
        return git(worktree_of(checkout), {"rev-parse", "HEAD"});
    }
    std::string origin_head() const { return git(origin(), {"rev-parse", std::string(kBranch)}); }

    fs::path b_;
};

TEST_F(SyncTest, ClonesEditingDifferentIssuesBothEndWithAll) {
    // After share, both clones agree on tm-aaa at T1. Then work edits it and adds tm-bbb, while b_
    // keeps tm-aaa and adds tm-ccc.
    share({make_issue("tm-aaa", "one", T1)});
    write_issues(work(), {make_issue("tm-aaa", "one edited", T2), make_issue("tm-bbb", "from a", T1)});
    sync(work());
    write_issues(b_, {make_issue("tm-aaa", "one", T1), make_issue("tm-ccc", "from b", T1)});

    const Outcome merged = sync(b_, {"--json"});
    const std::vector<std::string> expected = {"tm-aaa one edited", "tm-bbb from a", "tm-ccc from b"};
    EXPECT_EQ(summary(read_issues(b_)), expected);
    const std::string short_head = git(worktree_of(b_), {"rev-parse", "--short", "HEAD"});
    // The JSON reports the short hash of the merge commit and all three issues.
    EXPECT_EQ(merged.out, R"({"commit":")" + short_head + R"(","issues_synced":3,"pulled":true,"pushed":true})" "\n");
    EXPECT_EQ(origin_head(), head(b_));
    // The merge commit sits on top of origin's history; b's own commit is left behind.
    EXPECT_EQ(git(worktree_of(b_), {"rev-list", "--count", "HEAD"}), "4");

    // work then pulls the merge result and ends on the same commit as b_.
    sync(work());
    EXPECT_EQ(summary(read_issues(work())), expected);
    EXPECT_EQ(head(work()), head(b_));
}

// Traced: tm-r has remote T3 against local T2, so remote wins; tm-e ties at T2, so local stays;
// tm-l has local T3 against remote T2, so local wins; tm-dr and tm-dl were each deleted on one
// side and are dropped; tm-de is dropped despite the later local edit.
TEST_F(SyncTest, ThreeWayMergeDecidesIssueByIssue) {
    share({make_issue("tm-r", "base", T1), make_issue("tm-e", "base", T1), make_issue("tm-l", "base", T1),
           make_issue("tm-dr", "base", T1), make_issue("tm-dl", "base", T1), make_issue("tm-de", "base", T1)});
    // Remote side (a): edits, deletes tm-dr and tm-de.
    write_issues(work(), {make_issue("tm-r", "remote", T3), make_issue("tm-e", "remote", T2),
                          make_issue("tm-l", "remote", T2), make_issue("tm-dl", "base", T1)});
    sync(work());
    // Local side (b): edits, deletes tm-dl, edits tm-de which the remote deleted.
    write_issues(b_, {make_issue("tm-r", "local", T2), make_issue("tm-e", "local", T2),
                      make_issue("tm-l", "local", T3), make_issue("tm-dr", "base", T1),
                      make_issue("tm-de", "local", T3)});
    sync(b_);
    EXPECT_EQ(summary(read_issues(b_)),
              (std::vector<std::string>{"tm-e local", "tm-l local", "tm-r remote"}));
}

TEST_F(SyncTest, BehindOnlyFastForwards) {
    share({make_issue("tm-aaa", "one", T1)});
    write_issues(work(), {make_issue("tm-aaa", "one", T1), make_issue("tm-bbb", "two", T1)});
    sync(work());

    // b_ changed nothing, so it moves to origin's commit without making one: its head matches
    // work's own commit, and the message has no commit hash.
    const Outcome run = sync(b_);
    EXPECT_EQ(run.err, "Synced 2 issues\n  Pulled from remote\n  Pushed to remote\n");
    EXPECT_EQ(head(b_), origin_head());
    EXPECT_EQ(git(worktree_of(b_), {"log", "-1", "--format=%H"}), head(work()));

    // A second sync has nothing to commit, so "commit" is empty.
    const Outcome again = sync(b_, {"--json"});
    EXPECT_EQ(again.out, R"({"commit":"","issues_synced":2,"pulled":true,"pushed":true})" "\n");
}

TEST_F(SyncTest, StatusReportsWithoutChangingAnything) {
    share({make_issue("tm-aaa", "one", T1)});
    write_issues(work(), {make_issue("tm-aaa", "one", T2)});
    sync(work());
    write_issues(b_, {make_issue("tm-bbb", "local", T1)});
    const std::string before = TempGitRepo::read_file(issue_file_of(b_));
    // The committer date of b_'s last commit, as git prints it with %cI; the status must report
    // exactly this.
    const std::string last = git(worktree_of(b_), {"log", "-1", "--format=%cI"});

    // --status still reports and exits 0 when combined with --dry-run; neither form may touch the
    // file or the history.
    const Outcome text = sync(b_, {"--status", "--dry-run"});
    EXPECT_EQ(text.err, "Last sync: " + last + "\nLocal changes: uncommitted\nRemote: 1 commits behind\n");
    const Outcome json = sync(b_, {"--status", "--json"});
    EXPECT_EQ(json.out, R"({"behind_remote":1,"last_sync":")" + last +
                            R"(","local_ahead":0,"local_changes":true})" "\n");
    EXPECT_EQ(TempGitRepo::read_file(issue_file_of(b_)), before);
    EXPECT_EQ(git(worktree_of(b_), {"log", "-1", "--format=%cI"}), last);

    // Committing without pull or push turns the uncommitted change into one commit ahead, while
    // the count behind stays at 1.
    sync(b_, {"--no-pull", "--no-push"});
    const Outcome ahead = sync(b_, {"--status"});
    EXPECT_NE(ahead.err.find("\nLocal changes: 1 commits ahead\nRemote: 1 commits behind\n"),
              std::string::npos) << ahead;
}

TEST_F(SyncTest, DryRunReports) {
    // Freshly set-up clones have nothing to pull or push.
    const Outcome clean = sync(b_, {"--dry-run"});
    EXPECT_EQ(clean.err, "Dry run:\n  Nothing to pull\n  Nothing to push\n");
    const Outcome clean_json = sync(b_, {"--dry-run", "--json"});
    EXPECT_EQ(clean_json.out, R"({"dry_run":true,"would_pull":false,"would_push":false})" "\n");

    write_issues(work(), {make_issue("tm-aaa", "one", T1)});
    sync(work());
    write_issues(b_, {make_issue("tm-bbb", "local", T1)});
    const Outcome both = sync(b_, {"--dry-run"});
    // b_ is one remote commit behind and has an uncommitted change; the dry run reports both, and
    // the issue file still holds only b_'s own issue.
    EXPECT_EQ(both.err, "Dry run:\n  Would pull 1 remote commits\n  Would push local changes\n");
    const Outcome both_json = sync(b_, {"--dry-run", "--json"});
    EXPECT_EQ(both_json.out, R"({"dry_run":true,"would_pull":true,"would_push":true})" "\n");
    EXPECT_EQ(summary(read_issues(b_)), std::vector<std::string>{"tm-bbb local"});
}

TEST_F(SyncTest, NoPushCommitsLocallyOnly) {
    const std::string origin_before = origin_head();
    write_issues(b_, {make_issue("tm-bbb", "local", T1)});
    const Outcome run = sync(b_, {"--no-push", "--force"});  // no prompt without a push
    EXPECT_EQ(run.err, "Synced 1 issues\n  Pulled from remote\n");
    EXPECT_EQ(origin_head(), origin_before);
    // The local commit's subject starts with "telmoro sync: ", and the worktree is left clean.
    EXPECT_EQ(git(worktree_of(b_), {"log", "-1", "--format=%s"}).rfind("telmoro sync: ", 0), 0u);
    EXPECT_EQ(git(worktree_of(b_), {"status", "--porcelain"}), "");
}

TEST_F(SyncTest, ForcePushAsksFirst) {
    write_issues(work(), {make_issue("tm-aaa", "from a", T1)});
    sync(work());
    const std::string a_head = origin_head();
    write_issues(b_, {make_issue("tm-bbb", "from b", T1)});

    // "n" refuses the prompt: the sync still reports its issues, and origin keeps work's commit.
    const Outcome refused = sync(b_, {"--no-pull", "--force"}, with_stdin("n\n"));
    EXPECT_EQ(refused.err.rfind("Force push will overwrite remote. Continue? [y/N] Aborted.\n"
                                "Synced 1 issues\n", 0), 0u) << refused;
    EXPECT_EQ(origin_head(), a_head);
    const Outcome at_eof = sync(b_, {"--no-pull", "--force", "--json"});
    // With no stdin, reading the answer hits EOF and the push is skipped. The last 16 characters
    // of the output are "pushed":false} followed by a newline.
    EXPECT_EQ(at_eof.out.find(R"("pushed":false})"), at_eof.out.size() - 16) << at_eof;

    // The answer " Y " is accepted, so it is trimmed and compared regardless of case.
    const Outcome accepted = sync(b_, {"--no-pull", "--force"}, with_stdin(" Y \n"));
    EXPECT_NE(accepted.err.find("  Pushed to remote\n"), std::string::npos) << accepted;
    EXPECT_EQ(origin_head(), head(b_));
}

TEST_F(SyncTest, ARemoteWithoutTheBranchGetsItPushed) {
    // With the branch gone from origin there is nothing to pull; the push creates it, and nothing
    // is written to stderr.
    git(origin(), {"branch", "-D", std::string(kBranch)});
    write_issues(b_, {make_issue("tm-bbb", "local", T1)});
    const Outcome run = sync(b_, {"--json"});
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(R"("issues_synced":1,"pulled":false,"pushed":true})"), std::string::npos) << run;
    EXPECT_EQ(origin_head(), head(b_));
}

TEST_F(SyncTest, PushFailureIsAWarning) {
    // The hook rejects every push, but the sync still exits 0; the push failure is only a warning
    // that includes the hook's output.
    TempGitRepo::write_file(origin() / "hooks" / "pre-receive", "#!/bin/sh\necho denied >&2\nexit 1\n");
    ::chmod((origin() / "hooks" / "pre-receive").c_str(), 0755);
    write_issues(b_, {make_issue("tm-bbb", "local", T1)});
    const Outcome run = sync(b_, {"--json"});
    EXPECT_EQ(run.err.rfind("Warning: push failed: ", 0), 0u) << run;
    EXPECT_NE(run.err.find("denied"), std::string::npos) << run;
    EXPECT_NE(run.out.find(R"("pulled":true,"pushed":false})"), std::string::npos) << run;
}

TEST_F(SyncTest, AFailedAddEndsTheSyncBeforeAnyPush) {
    // A stale lock left by a crashed git: nothing can be staged.
    const fs::path lock = b_ / ".git" / "worktrees" / std::string(kBranch) / "index.lock";
    TempGitRepo::write_file(lock, "");
    write_issues(b_, {make_issue("tm-bbb", "never left", T1)});
    const std::string before = origin_head();
    // In both output modes the failure exits 1, prints nothing to stdout and never reaches a push.
    for (const bool json : {true, false}) {
        const Outcome run = telmoro(b_, json ? std::vector<std::string>{"sync", "--json"}
                                             : std::vector<std::string>{"sync"});
        EXPECT_EQ(run.status, 1) << run;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("Error: git add failed: fatal: Unable to create '", 0), 0u) << run;
        EXPECT_NE(run.err.find("/worktrees/telmoro-sync/index.lock': File exists.\n"),
                  std::string::npos)
            << run;
        EXPECT_EQ(run.err.find("Pushed"), std::string::npos) << run;
    }
    EXPECT_EQ(origin_head(), before);

    // Once the lock is removed, an ordinary sync pushes the issue that was held back.
    fs::remove(lock);
    sync(b_);
    EXPECT_NE(
        git(origin(), {"show", std::string(kBranch) + ":.telmoro/issues.jsonl"}).find("never left"),
        std::string::npos);
}

// The merged file is written while git resets the worktree; a reset that
// fails leaves the file as it was, with no temporary file beside it.
TEST_F(SyncTest, AFailedResetLeavesTheIssueFileAlone) {
    // The setup gives the two sides diverged histories: the remote edits tm-aaa, and b_ commits
    // tm-bbb locally.
    share({make_issue("tm-aaa", "one", T1)});
    write_issues(work(), {make_issue("tm-aaa", "remote edit", T2)});
    sync(work());
    write_issues(b_, {make_issue("tm-aaa", "one", T1), make_issue("tm-bbb", "local", T1)});
    sync(b_, {"--no-pull", "--no-push"});
    const fs::path worktree = worktree_of(b_);
    // The fetch makes origin's commit available to b_'s sync worktree before merge_with_remote is
    // called directly.
    git(worktree, {"fetch", "-q", "origin", std::string(kBranch)});
    const std::string before = TempGitRepo::read_file(issue_file_of(b_));

    const fs::path lock = b_ / ".git" / "worktrees" / std::string(kBranch) / "index.lock";
    // The lock makes git's reset fail inside merge_with_remote; the issue file must keep its
    // earlier bytes, with no temporary file left beside it.
    TempGitRepo::write_file(lock, "");
    const auto merged = issues::sync::merge_with_remote(worktree, kBranch);
    ASSERT_FALSE(merged);
    const std::string message = merged.error().message();
    EXPECT_EQ(message.rfind("Reset to remote failed: fatal: Unable to create '", 0), 0u) << message;
    EXPECT_EQ(TempGitRepo::read_file(issue_file_of(b_)), before);
    EXPECT_FALSE(fs::exists(issues::jsonl_temp_path(issue_file_of(b_))));

    fs::remove(lock);
    // Once the lock is removed, the same call merges both sides: the remote edit of tm-aaa and the
    // local tm-bbb.
    ASSERT_TRUE(issues::sync::merge_with_remote(worktree, kBranch));
    EXPECT_EQ(summary(read_issues(b_)),
              (std::vector<std::string>{"tm-aaa remote edit", "tm-bbb local"}));
}

TEST_F(SyncTest, WaitsForAnIssueCommandHoldingTheLock) {
    write_issues(b_, {make_issue("tm-aaa", "before", T1)});
    std::optional<issues::IssueFileLock> lock;
    {
        // The lock is taken in the test process and moved into the optional, so it is released
        // exactly when reset is called.
        auto held = issues::IssueFileLock::acquire(issue_file_of(b_));
        ASSERT_TRUE(held.has_value());
        lock.emplace(std::move(*held));
    }
    Outcome run;
    // The sync in the thread has to wait for the lock. While the test still holds it, "during" is
    // written, and the commit must contain that write, so the sync read the file only after the
    // lock was released.
    std::thread syncing([&] { run = telmoro(b_, {"sync", "--no-pull", "--no-push"}); });
    // A change written under the lock after the sync started must be the one committed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool written =
        issues::write_jsonl(issue_file_of(b_), {make_issue("tm-aaa", "during", T2)}).has_value();
    lock.reset();
    syncing.join();
    ASSERT_TRUE(written);
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_NE(git(worktree_of(b_), {"show", "HEAD:.telmoro/issues.jsonl"}).find("during"), std::string::npos);
    EXPECT_EQ(git(worktree_of(b_), {"status", "--porcelain"}), "");
}

TEST_F(SyncTest, RefusesAnUnsafeBranchBeforeGitSeesIt) {
    // Both names are rejected before any git call: the logging wrapper's record of every argument
    // list must not contain either of them.
    for (const std::string branch : {"--upload-pack=touch x", "../x"}) {
        TempGitRepo::write_file(b_ / ".telmoro" / "config.yaml", "sync-branch: \"" + branch + "\"\n");
        const Outcome run = telmoro(b_, {"sync"}, with_env(logging_git_env()));
        EXPECT_EQ(run.status, 1) << run;
        EXPECT_NE(run.err.find("not a valid git branch name"), std::string::npos) << run;
        EXPECT_EQ(git_log().find(branch), std::string::npos) << git_log();
    }
}

TEST_F(SyncTest, NeedsTheWorktree) {
    // Without its sync worktree directory, sync refuses and asks for init.
    fs::remove_all(worktree_of(b_));
    const Outcome run = telmoro(b_, {"sync"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: Not initialized. Run `telmoro init` first.\n");
}

}  // namespace
}  // namespace telmoro::test
