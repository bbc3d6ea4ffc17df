// `telmoro init`: fresh set-up, prompts, validation, re-init, restore, legacy hooks.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "repository/repo_fixture.hpp"

namespace telmoro::test {
namespace {

namespace fs = std::filesystem;

// Reads the project config and gives a branch's sync worktree path as a string, for comparison
// with the JSON and text reports.
class InitTest : public RepoTest {
protected:
    std::string config_yaml() const { return TempGitRepo::read_file(work() / ".telmoro" / "config.yaml"); }
    std::string wt_string(std::string_view branch = kBranch) const {
        return worktree_of(work(), branch).string();
    }
};

TEST_F(InitTest, FreshWithPrefixAndJson) {
    // With --prefix set, only the prefix prompt is skipped. The JSON report goes to stdout, while
    // prompts go to stderr.
    const Outcome run = telmoro(work(), {"init", "--prefix", "abc", "--json"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out, R"({"status":"initialized","prefix":"abc","sync_branch":"telmoro-sync","worktree_path":")" +
                           wt_string() + "\"}\n");
    // The branch is still asked for (end of input takes the default).
    EXPECT_NE(run.err.find("Sync branch name [telmoro-sync]: "), std::string::npos) << run;
    EXPECT_EQ(run.err.find("Issue prefix"), std::string::npos) << run;
    // Both values are written quoted, sync-branch first. The issue file starts empty.
    EXPECT_EQ(config_yaml(), "sync-branch: \"telmoro-sync\"\nissue-prefix: \"abc\"\n");
    EXPECT_EQ(TempGitRepo::read_file(issue_file_of(work())), "");
    // Seeded, committed without touching the main checkout, and pushed.
    EXPECT_EQ(git(worktree_of(work()), {"log", "-1", "--format=%s"}), "telmoro init: seed sync branch");
    EXPECT_EQ(git(worktree_of(work()), {"ls-files"}), ".telmoro/issues.jsonl");
    // origin's branch is at the worktree's HEAD, so the seed commit was pushed.
    EXPECT_EQ(git(origin(), {"rev-parse", "telmoro-sync"}), git(worktree_of(work()), {"rev-parse", "HEAD"}));
    // The main checkout stays on main and still tracks only README.md, because all sync work
    // happened in the separate worktree.
    EXPECT_EQ(git(work(), {"rev-parse", "--abbrev-ref", "HEAD"}), "main");
    EXPECT_EQ(git(work(), {"ls-files"}), "README.md");
}

TEST_F(InitTest, PromptsReadStandardInput) {
    // Answers are read one line per prompt. "  2048 " is trimmed and, since it starts with a
    // digit, is stored as "mzk_2048". The branch answer may contain a slash.
    const Outcome run = telmoro(work(), {"init"}, with_stdin("  2048 \nissues/main\n"));
    ASSERT_EQ(run.status, 0) << run;
    // Without --json, stdout stays empty, and the prompts and success text all go to stderr.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "Issue prefix (e.g., 'myproject' creates myproject-abc) [work]: "
              "Sync branch name [telmoro-sync]: "
              "Initialized telmoro with prefix 'mzk_2048' on sync branch 'issues/main'.\n"
              "Run `telmoro create \"First issue\"` to get started.\n");
    EXPECT_EQ(config_yaml(), "sync-branch: \"issues/main\"\nissue-prefix: \"mzk_2048\"\n");
    EXPECT_TRUE(fs::is_regular_file(worktree_of(work(), "issues/main") / ".telmoro" / "issues.jsonl"));
}

// Empty stdin makes both prompts hit end of input, so each takes its bracketed default. For the
// prefix that default is "work".
TEST_F(InitTest, EndOfInputTakesBothDefaults) {
    const Outcome run = telmoro(work(), {"init"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(config_yaml(), "sync-branch: \"telmoro-sync\"\nissue-prefix: \"work\"\n");
}

// Every case must exit 1 and leave no .telmoro directory, so validation runs before anything is
// written.
TEST_F(InitTest, RefusesBadPrefixesAndBranchesBeforeWritingAnything) {
    struct Case {
        std::vector<std::string> args;
        std::string stdin_text;
        std::string error;
    };
    const std::string prefix_error =
        "Error: prefix must start with a letter, contain only letters/numbers/hyphens/underscores, "
        "max 20 chars.";
    // The cases are a digit-led --prefix (not normalised, unlike the prompt answer), a space typed
    // at the prompt, and a 21-character prefix against the 20 maximum. The rest are branch names
    // with "..", a leading "--", or ".." typed at the prompt.
    const Case cases[] = {
        {{"init", "--prefix", "2048"}, "", prefix_error},  // the option is not normalised
        {{"init"}, "my project\n", prefix_error},
        {{"init", "--prefix", "abcdefghijklmnopqrstu"}, "", prefix_error},
        {{"init", "--prefix", "ok", "--branch=../x"}, "", "Error: Invalid branch name '../x'"},
        {{"init", "--prefix", "ok", "--branch=--upload-pack=x"}, "", "Error: Invalid branch name '--upload-pack=x'"},
        {{"init", "--prefix", "ok"}, "a..b\n", "Error: Invalid branch name 'a..b'"},
    };
    for (const Case& c : cases) {
        const Outcome run = telmoro(work(), c.args, with_stdin(c.stdin_text));
        EXPECT_EQ(run.status, 1) << run;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run;
        EXPECT_FALSE(fs::exists(work() / ".telmoro")) << run;
    }
}

// The origin remote is checked before .telmoro is created.
TEST_F(InitTest, NeedsAnOriginRemote) {
    git(work(), {"remote", "remove", "origin"});
    const Outcome run = telmoro(work(), {"init", "--prefix", "abc", "--branch", "s"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "Error: no 'origin' remote found. Add a remote first: git remote add origin <url>\n");
    EXPECT_FALSE(fs::exists(work() / ".telmoro"));
}

TEST_F(InitTest, OutsideARepository) {
    TempDir plain;
    const Outcome run = telmoro(plain.path(), {"init", "--prefix", "abc"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: not inside a git repository. Run this from a git repo root.\n");
}

TEST_F(InitTest, ARepositoryWithoutACommit) {
    // git 2.39 has no `worktree add --orphan`, and HEAD has nothing to detach at.
    const TempGitRepo empty(false);
    const Outcome run =
        telmoro(empty.work(), {"init", "--prefix", "tm", "--branch", "telmoro-sync", "--json"});
    ASSERT_EQ(run.status, 0) << run;
    const fs::path wt = worktree_of(empty.work());
    EXPECT_EQ(
        run.out,
        R"({"status":"initialized","prefix":"tm","sync_branch":"telmoro-sync","worktree_path":")" +
            wt.string() + "\"}\n");
    EXPECT_EQ(run.err, "");
    // One parentless commit holding only the issue file, pushed.
    EXPECT_EQ(git(wt, {"log", "--format=%P|%s"}), "|telmoro init: seed sync branch");
    EXPECT_EQ(git(wt, {"ls-files"}), ".telmoro/issues.jsonl");
    EXPECT_EQ(git(wt, {"rev-parse", "--abbrev-ref", "HEAD"}), "telmoro-sync");
    EXPECT_EQ(git(empty.origin(), {"rev-parse", "telmoro-sync"}), git(wt, {"rev-parse", "HEAD"}));
    // The user's branch is still unborn.
    EXPECT_FALSE(run_git(empty.work(), {"rev-parse", "--verify", "-q", "HEAD"}).success());
    EXPECT_EQ(git(empty.work(), {"symbolic-ref", "HEAD"}), "refs/heads/main");

    // A later create and sync work on this root-commit branch. The newest commit on origin's sync
    // branch carries the sync subject.
    const Outcome created = telmoro(empty.work(), {"create", "First", "--silent"});
    ASSERT_EQ(created.status, 0) << created;
    ASSERT_EQ(telmoro(empty.work(), {"sync"}).status, 0);
    EXPECT_EQ(git(empty.origin(), {"log", "--format=%s", "-1", "telmoro-sync"})
                  .rfind("telmoro sync: ", 0),
              0u);
}

TEST_F(InitTest, SecondRunChangesNothing) {
    init_repo(work());
    const std::string head = git(worktree_of(work()), {"rev-parse", "HEAD"});
    // The new --prefix and --branch values are ignored. Both the text and JSON reports show the
    // stored values, and the worktree HEAD and config.yaml stay unchanged.
    const Outcome text = telmoro(work(), {"init", "--prefix", "other", "--branch", "other"});
    ASSERT_EQ(text.status, 0) << text;
    EXPECT_EQ(text.err, "Already initialized on branch 'telmoro-sync'.\n"
                        "  Prefix:       tm\n"
                        "  Sync branch:  telmoro-sync\n"
                        "  Worktree:     " + wt_string() + "\n");
    const Outcome json = telmoro(work(), {"init", "--json"});
    ASSERT_EQ(json.status, 0) << json;
    EXPECT_EQ(json.out, R"({"status":"already_initialized","prefix":"tm","sync_branch":"telmoro-sync","worktree_path":")" +
                            wt_string() + "\"}\n");
    EXPECT_EQ(git(worktree_of(work()), {"rev-parse", "HEAD"}), head);
    EXPECT_EQ(config_yaml(), "sync-branch: \"telmoro-sync\"\nissue-prefix: \"tm\"\n");
}

// The branch keeps a committed issue while its worktree directory is deleted. init checks the
// existing branch out again rather than reseeding it, so the issue survives and the status is
// "restored".
TEST_F(InitTest, RestoresARemovedWorktree) {
    init_repo(work());
    write_issues(work(), {make_issue("tm-abc", "kept")});
    git(worktree_of(work()), {"commit", "-q", "-am", "one issue"});
    fs::remove_all(worktree_of(work()));

    const Outcome run = telmoro(work(), {"init", "--json"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out, R"({"status":"restored","prefix":"tm","sync_branch":"telmoro-sync","worktree_path":")" +
                           wt_string() + "\"}\n");
    EXPECT_EQ(summary(read_issues(work())), std::vector<std::string>{"tm-abc kept"});
}

TEST_F(InitTest, APlainDirectoryAtTheWorktreePathIsRestored) {
    init_repo(work());
    fs::remove_all(worktree_of(work()));
    fs::create_directories(worktree_of(work()));  // inside .git, git would accept it as a repository

    // init does not accept the empty directory as the worktree. It restores a real checkout there,
    // whose top level is that path itself.
    const Outcome run = telmoro(work(), {"init"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err.rfind("Sync worktree restored for branch 'telmoro-sync'.\n", 0), 0u) << run;
    EXPECT_EQ(git(worktree_of(work()), {"rev-parse", "--show-toplevel"}), wt_string());
    EXPECT_TRUE(fs::is_regular_file(issue_file_of(work())));
}

// The branch "shared" exists only on origin and holds no issue file. Restoring checks it out with
// origin/shared as upstream and seeds issues.jsonl in its own commit. With no issue-prefix in the
// file, the prefix falls back to "work".
TEST_F(InitTest, RestoreSeedsABranchThatHasNoIssueFile) {
    // A project file written by hand, naming a branch that exists only on origin.
    const std::string tree = git(work(), {"hash-object", "-t", "tree", "-w", "/dev/null"});
    const std::string commit = git(work(), {"commit-tree", tree, "-m", "empty"});
    git(work(), {"push", "-q", "origin", commit + ":refs/heads/shared"});
    git(work(), {"fetch", "-q", "origin"});
    TempGitRepo::write_file(work() / ".telmoro" / "config.yaml", "sync-branch: 'shared'\n");

    const Outcome run = telmoro(work(), {"init"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err, "Sync worktree restored for branch 'shared'.\n"
                       "  Prefix:       work\n"
                       "  Sync branch:  shared\n"
                       "  Worktree:     " + wt_string("shared") + "\n");
    EXPECT_EQ(git(worktree_of(work(), "shared"), {"log", "-1", "--format=%s"}),
              "telmoro init: seed shared with issues.jsonl");
    EXPECT_EQ(git(work(), {"rev-parse", "--abbrev-ref", "shared@{upstream}"}), "origin/shared");
}

// An unsafe sync-branch read from config.yaml is rejected with exit 1. Neither name appears in the
// log collected through logging_git_env.
TEST_F(InitTest, ReinitRefusesAnUnsafeBranchBeforeGitSeesIt) {
    for (const std::string branch : {"--upload-pack=touch x", "../x"}) {
        TempGitRepo::write_file(work() / ".telmoro" / "config.yaml", "sync-branch: \"" + branch + "\"\n");
        const Outcome run = telmoro(work(), {"init"}, with_env(logging_git_env()));
        EXPECT_EQ(run.status, 1) << run;
        EXPECT_EQ(run.err, "Error: Invalid 'sync-branch' in config.yaml: not a valid git branch name\n");
        EXPECT_EQ(git_log().find(branch), std::string::npos) << git_log();
    }
}

// An existing morsk-sync branch is adopted instead of the default. It is announced first on stderr
// and written to config.yaml, with no --branch given.
TEST_F(InitTest, DetectsALegacyBranch) {
    git(work(), {"branch", "morsk-sync"});
    const Outcome run = telmoro(work(), {"init", "--prefix", "abc"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err.rfind("Detected existing sync branch: morsk-sync\n", 0), 0u) << run;
    EXPECT_EQ(config_yaml(), "sync-branch: \"morsk-sync\"\nissue-prefix: \"abc\"\n");
}

// Hook files under .git/hooks and .husky are scanned for mzk commands. post-merge mentions mzk
// only in a comment line and is not listed. The warning is the last text on stderr.
TEST_F(InitTest, WarnsAboutHooksThatCallMzk) {
    TempGitRepo::write_file(work() / ".git" / "hooks" / "pre-push", "#!/bin/sh\nmzk sync --flush\n");
    TempGitRepo::write_file(work() / ".git" / "hooks" / "post-merge", "#!/bin/sh\n# mzk sync\n");
    TempGitRepo::write_file(work() / ".husky" / "pre-commit", "npx mzk sync\n");
    // Not executable: git does not run them, the scan still reads them.
    const Outcome run = telmoro(work(), {"init", "--prefix", "abc", "--branch", "s"});
    ASSERT_EQ(run.status, 0) << run;
    const std::string warning =
        "\nWarning: Found legacy 'mzk' commands in git hooks:\n"
        "  pre-push\n"
        "  .husky/pre-commit\n"
        "Replace 'mzk' with 'telmoro' in these hooks.\n";
    ASSERT_GE(run.err.size(), warning.size()) << run;
    EXPECT_EQ(run.err.substr(run.err.size() - warning.size()), warning) << run;
}

// origin's pre-receive hook rejects the push. init still exits 0 and prints the warning with git's
// message indented, then the access hint, then the usual success line.
TEST_F(InitTest, AFailedPushIsAWarning) {
    TempGitRepo::write_file(origin() / "hooks" / "pre-receive", "#!/bin/sh\necho denied >&2\nexit 1\n");
    ::chmod((origin() / "hooks" / "pre-receive").c_str(), 0755);
    const Outcome run = telmoro(work(), {"init", "--prefix", "abc", "--branch", "s"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err.rfind("Warning: push failed (you can push manually later):\n  ", 0), 0u) << run;
    EXPECT_NE(run.err.find("denied"), std::string::npos) << run;
    EXPECT_NE(run.err.find("  You may need to grant push access to this repository.\n"
                           "Initialized telmoro with prefix 'abc' on sync branch 's'.\n"),
              std::string::npos) << run;
}

}  // namespace
}  // namespace telmoro::test
