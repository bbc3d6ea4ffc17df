// `sync` run by git hooks (and under their variables) works on the sync
// worktree only: the user's commit and index stay the user's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "repository/repo_fixture.hpp"

namespace telmoro::test {
namespace {

namespace fs = std::filesystem;

class HookTest : public RepoTest {
  protected:
    void SetUp() override {
        RepoTest::SetUp();
        init_repo(work());
        const Outcome created = telmoro(work(), {"create", "Made before the commit", "--silent"});
        ASSERT_EQ(created.status, 0) << created;
        id_ = created.out.substr(0, created.out.find('\n'));
        // The user's own work: a new file staged, a tracked one changed.
        TempGitRepo::write_file(work() / "code.txt", "code\n");
        git(work(), {"add", "code.txt"});
        TempGitRepo::write_file(work() / "README.md", "changed\n");
    }

    void install_hook(const std::string& name) const {
        const fs::path hook = work() / ".git" / "hooks" / name;
        TempGitRepo::write_file(hook, "#!/bin/sh\nexec '" + std::string(TELMORO_BIN) + "' sync\n");
        ::chmod(hook.c_str(), 0755);
    }

    // `git commit -qam work` with the repository's hooks on; they run the
    // binary with this test's HOME.
    util::ProcessOutput commit_with_hooks() const {
        return run_git(work(),
                       {"-c", "core.hooksPath=" + (work() / ".git" / "hooks").string(), "commit",
                        "-q", "-am", "work"},
                       {"HOME=" + home_.path().string(), "TELMORO_URL", "TELMORO_GRPC_URL"});
    }

    // Both branches as a sync from a plain shell leaves them.
    void expect_branches_kept_apart() const {
        EXPECT_EQ(git(work(), {"show", "--name-only", "--format=", "HEAD"}), "README.md\ncode.txt");
        EXPECT_EQ(git(work(), {"ls-files"}), "README.md\ncode.txt");
        EXPECT_EQ(git(work(), {"log", "--format=%s", "main"}), "work\ninitial");
        EXPECT_EQ(git(origin(), {"ls-tree", "-r", "--name-only", std::string(kBranch)}),
                  ".telmoro/issues.jsonl");
        const std::string pushed =
            git(origin(), {"show", std::string(kBranch) + ":.telmoro/issues.jsonl"});
        EXPECT_NE(pushed.find("\"id\":\"" + id_ + "\""), std::string::npos) << pushed;
        EXPECT_EQ(git(worktree_of(work()), {"status", "--porcelain"}), "");
        EXPECT_EQ(git(worktree_of(work()), {"rev-parse", "HEAD"}),
                  git(origin(), {"rev-parse", std::string(kBranch)}));
    }

    // The user's commit with `hook` running `telmoro sync`.
    void commit_through_hook(const std::string& hook) const {
        install_hook(hook);
        const auto commit = commit_with_hooks();
        ASSERT_TRUE(commit.success()) << commit.stdout_text << commit.stderr_text;
        EXPECT_EQ(commit.stderr_text.find("Error"), std::string::npos) << commit.stderr_text;
        EXPECT_NE(
            commit.stderr_text.find("Synced 1 issues\n  Pulled from remote\n  Pushed: 1 commit ("),
            std::string::npos)
            << commit.stderr_text;
        expect_branches_kept_apart();
    }

    std::string id_;
};

TEST_F(HookTest, SyncFromAPreCommitHook) {
    commit_through_hook("pre-commit");
}

TEST_F(HookTest, SyncFromAPostCommitHook) {
    commit_through_hook("post-commit");
}

TEST_F(HookTest, SyncUnderAHooksIndexVariable) {
    git(work(), {"commit", "-q", "-am", "work"});
    const Outcome run =
        telmoro(work(), {"sync", "--json"},
                RunOptions{.env = {"GIT_INDEX_FILE=" + (work() / ".git" / "index").string(),
                                   "GIT_DIR=" + (work() / ".git").string(),
                                   "GIT_WORK_TREE=" + work().string(), "GIT_PREFIX=sub/"}});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_NE(run.out.find(R"("issues_synced":1,"pulled":true,"pushed":true})"), std::string::npos)
        << run;
    expect_branches_kept_apart();
}

}  // namespace
}  // namespace telmoro::test
