// The repository seen from elsewhere: a relative `origin`, a linked worktree,
// a project directory that was moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "repository/repo_fixture.hpp"

namespace telmoro::test {
namespace {

namespace fs = std::filesystem;

// There is no SetUp override, so each test initializes the repository itself, with whatever flags
// it needs.
class RelocationTest : public RepoTest {
  protected:
    // With --silent the output starts with the new id; everything up to the first newline is
    // taken, and if there is no newline, all of it.
    std::string create(const fs::path& checkout, const std::string& title) const {
        const Outcome run = telmoro(checkout, {"create", title, "--silent"});
        EXPECT_EQ(run.status, 0) << run;
        return run.out.substr(0, run.out.find('\n'));
    }
    // Shows the issue file as it was pushed to the bare origin's sync branch.
    std::string origin_file() const {
        return git(origin(), {"show", std::string(kBranch) + ":.telmoro/issues.jsonl"});
    }
    static std::string short_head(const fs::path& checkout) {
        return git(worktree_of(checkout), {"rev-parse", "--short", "HEAD"});
    }
};

// After set-url, origin is "../origin.git", which git resolves from the root of work; init still
// has to reach that origin, and this is checked by comparing origin's branch with the sync
// worktree HEAD.
TEST_F(RelocationTest, ARelativeOriginMeansWhatItMeansAtTheRoot) {
    // Accepted by the user's own git in `work`; three levels below it names nothing.
    git(work(), {"remote", "set-url", "origin", "../origin.git"});
    const Outcome init =
        telmoro(work(), {"init", "--prefix", "tm", "--branch", std::string(kBranch)});
    ASSERT_EQ(init.status, 0) << init;
    EXPECT_EQ(init.err,
              "Initialized telmoro with prefix 'tm' on sync branch 'telmoro-sync'.\n"
              "Run `telmoro create \"First issue\"` to get started.\n");
    EXPECT_EQ(git(origin(), {"rev-parse", std::string(kBranch)}),
              git(worktree_of(work()), {"rev-parse", "HEAD"}));

    const std::string mine = create(work(), "From the relative clone");
    const Outcome pushed = telmoro(work(), {"sync"});
    ASSERT_EQ(pushed.status, 0) << pushed;
    // The sync reports one pushed commit together with the short hash of the worktree HEAD.
    EXPECT_EQ(pushed.err, "Synced 1 issues\n  Pulled from remote\n  Pushed: 1 commit (" +
                              short_head(work()) + ")\n");
    EXPECT_NE(origin_file().find(mine), std::string::npos);

    // Another machine pushes; the relative clone sees it, then pulls it.
    const fs::path b = second_clone("b");
    const std::string theirs = create(b, "From the other clone");
    ASSERT_EQ(telmoro(b, {"sync"}).status, 0);
    // The status check alone must see the other clone's single commit without pulling it.
    const Outcome status = telmoro(work(), {"sync", "--status"});
    ASSERT_EQ(status.status, 0) << status;
    EXPECT_NE(status.err.find("Local changes: none\nRemote: 1 commits behind\n"), std::string::npos)
        << status;
    const Outcome pulled = telmoro(work(), {"sync", "--json"});
    ASSERT_EQ(pulled.status, 0) << pulled;
    // rfind with position 0 tests for a prefix. No commit hash is given because nothing local was
    // committed, and after the pull both issues are present.
    EXPECT_EQ(pulled.out.rfind(R"({"commit":"","issues_synced":2,"pulled":true,)", 0), 0u)
        << pulled;
    EXPECT_EQ(summary(read_issues(work())).size(), 2u);
}

TEST_F(RelocationTest, LinkedWorktreesShareOneSyncWorktree) {
    // feature is a linked worktree of work on its own branch, and its .git is a file rather than a
    // directory.
    const fs::path feature = work().parent_path() / "feature";
    git(work(), {"worktree", "add", "-q", feature.string(), "-b", "feature"});
    // `feature/.git` is a file: the sync worktree lies under the common git directory.
    const Outcome init =
        telmoro(feature, {"init", "--prefix", "tm", "--branch", std::string(kBranch), "--json"});
    ASSERT_EQ(init.status, 0) << init;
    // init run from feature reports worktree_path as worktree_of(work()), which is the same sync
    // worktree the main checkout uses.
    EXPECT_EQ(
        init.out,
        R"({"status":"initialized","prefix":"tm","sync_branch":"telmoro-sync","worktree_path":")" +
            worktree_of(work()).string() + "\"}\n");
    const std::string from_feature = create(feature, "From the feature worktree");

    // The main checkout with the same project file sees and adds to the same issues.
    TempGitRepo::write_file(work() / ".telmoro" / "config.yaml",
                            TempGitRepo::read_file(feature / ".telmoro" / "config.yaml"));
    // Once the project config has been copied into work, the main checkout lists the issue created
    // from feature.
    const Outcome listed = telmoro(work(), {"list", "--json"});
    ASSERT_EQ(listed.status, 0) << listed;
    EXPECT_NE(listed.out.find(from_feature), std::string::npos) << listed;
    const std::string from_main = create(work(), "From the main checkout");

    // A second init from feature finds the shared sync worktree and leaves it alone.
    const Outcome again = telmoro(feature, {"init"});
    ASSERT_EQ(again.status, 0) << again;
    EXPECT_EQ(again.err.rfind("Already initialized on branch 'telmoro-sync'.\n", 0), 0u) << again;
    // One sync from feature pushes both issues, because both were written into the one shared
    // worktree.
    const Outcome synced = telmoro(feature, {"sync"});
    ASSERT_EQ(synced.status, 0) << synced;
    EXPECT_NE(origin_file().find(from_feature), std::string::npos);
    EXPECT_NE(origin_file().find(from_main), std::string::npos);
}

TEST_F(RelocationTest, AMovedProjectDirectoryKeepsItsIssues) {
    init_repo(work());
    const std::string first = create(work(), "Before the move");
    ASSERT_EQ(telmoro(work(), {"sync"}).status, 0);

    const fs::path moved = work().parent_path() / "moved";
    // After the rename, git's record of the sync worktree still names the old path; create and
    // sync must keep working anyway.
    fs::rename(work(), moved);
    const std::string second = create(moved, "After the move");
    const Outcome synced = telmoro(moved, {"sync"});
    ASSERT_EQ(synced.status, 0) << synced;
    // The 2 issues are the one from before the move and the one made after it; only the new change
    // is committed, so one commit is pushed.
    EXPECT_EQ(synced.err, "Synced 2 issues\n  Pulled from remote\n  Pushed: 1 commit (" +
                              short_head(moved) + ")\n");
    EXPECT_NE(origin_file().find(second), std::string::npos);
    const Outcome reinit = telmoro(moved, {"init", "--json"});
    ASSERT_EQ(reinit.status, 0) << reinit;
    EXPECT_EQ(reinit.out.rfind(R"({"status":"already_initialized")", 0), 0u) << reinit;

    // Moved again, and git has since dropped the stale registration: the
    // worktree cannot be mended, `init` makes a new one and keeps the issue
    // that was never committed.
    const fs::path again = work().parent_path() / "again";
    fs::rename(moved, again);
    const std::string third = create(again, "Never committed");
    // prune drops the worktree registration whose path no longer exists, so sync can no longer
    // find a sync worktree.
    git(again, {"worktree", "prune"});
    const Outcome refused = telmoro(again, {"sync"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Error: Not initialized. Run `telmoro init` first.\n");
    const Outcome restored = telmoro(again, {"init"});
    ASSERT_EQ(restored.status, 0) << restored;
    EXPECT_EQ(restored.err,
              "Sync worktree restored for branch 'telmoro-sync'.\n"
              "  Prefix:       tm\n"
              "  Sync branch:  telmoro-sync\n"
              "  Worktree:     " +
                  worktree_of(again).string() + "\n");
    // The issue file is expected in id order, so the ids are compared against the sorted list of
    // all three, including the never-committed one.
    std::vector<std::string> ids;
    for (const auto& issue : read_issues(again)) ids.push_back(issue.id);
    std::vector<std::string> expected = {first, second, third};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    // The directory that holds the sync worktree must contain only the branch's entry, so init
    // reused the same place instead of leaving a second worktree beside it.
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(worktree_of(again).parent_path()))
        entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{std::string(kBranch)});
    // The restored worktree can push the issue that had only ever existed on disk.
    ASSERT_EQ(telmoro(again, {"sync"}).status, 0);
    EXPECT_NE(origin_file().find(third), std::string::npos);
}

}  // namespace
}  // namespace telmoro::test
