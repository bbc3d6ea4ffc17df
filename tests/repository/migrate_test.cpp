// `telmoro migrate morsk`: from a legacy worktree, from the branch alone, and its hints.
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "repository/repo_fixture.hpp"
#include "util/process.hpp"

namespace telmoro::test {
namespace {

namespace fs = std::filesystem;

// Blank lines and a trailing newline: counted as two issues, copied byte for byte.
const std::string kLegacyText =
    "{\"id\":\"old-aaa\",\"title\":\"first\"}\n\n  \n{\"id\":\"old-bbb\",\"title\":\"second\"}\n";

// Sets up legacy morsk layouts. report_tail rebuilds the fixed end of the migrate report, where
// only the old branch, the rm path and the quoted branch vary.
class MigrateTest : public RepoTest {
protected:
    // A legacy sync branch checked out at .git/morsk-worktrees/<branch>.
    fs::path make_legacy(const std::string& branch) const {
        // Writes a legacy config with prefix "old" and adds a detached worktree. It then switches
        // that worktree to an orphan branch and empties it, so the single commit holds only
        // .morsk/issues.jsonl.
        TempGitRepo::write_file(work() / ".morsk" / "config.yaml",
                                "sync-branch: \"" + branch + "\"\nissue-prefix: \"old\"\n");
        const fs::path wt = work() / ".git" / "morsk-worktrees" / branch;
        git(work(), {"worktree", "add", "-q", "--detach", wt.string()});
        git(wt, {"checkout", "-q", "--orphan", branch});
        git(wt, {"rm", "-q", "-rf", "."});
        TempGitRepo::write_file(wt / ".morsk" / "issues.jsonl", kLegacyText);
        git(wt, {"add", ".morsk/issues.jsonl"});
        git(wt, {"commit", "-q", "-m", "legacy issues"});
        return wt;
    }
    fs::path new_worktree() const { return worktree_of(work(), "telmoro-sync"); }
    // rm_target is the path in the "rm -rf" hint: the absolute worktree path when one was found,
    // otherwise the relative default. branch_word is the branch as printed in git commands, which
    // may be shell-quoted.
    static std::string report_tail(const std::string& old_branch, const std::string& rm_target,
                                   const std::string& branch_word) {
        return "\nMigration complete!\n"
               "  Old branch:  " + old_branch + "\n"
               "  New branch:  telmoro-sync\n"
               "  Issues:      2\n"
               "  Config:      .telmoro/config.yaml\n"
               "  Worktree:    .git/telmoro-worktrees/telmoro-sync\n"
               "\nWhen you've verified the migration worked, clean up the old branch:\n\n"
               "  # Remove old worktree\n"
               "  rm -rf " + rm_target + "\n"
               "  git worktree prune\n"
               "\n  # Delete old branch locally and remotely\n"
               "  git branch -D " + branch_word + "\n"
               "  git push origin --delete " + branch_word + "\n"
               "\n  # Remove legacy .morsk/config.yaml if present\n"
               "  rm -f .morsk/config.yaml\n";
    }
};

// The file is copied byte for byte and counted as two issues, since blank lines are skipped. The
// copy is committed and pushed, and prefix "old" carries into the new config. A second run sees
// the config already naming telmoro-sync and stops.
TEST_F(MigrateTest, CopiesTheLegacyWorktreeFile) {
    const fs::path legacy = make_legacy("morsk-sync");
    const Outcome run = telmoro(work(), {"migrate", "morsk"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err, "Migrating from sync branch 'morsk-sync' to 'telmoro-sync'...\n"
                       "Found 2 issues in old sync branch.\n" +
                           report_tail("morsk-sync", legacy.string(), "morsk-sync"));
    EXPECT_EQ(TempGitRepo::read_file(new_worktree() / ".telmoro" / "issues.jsonl"), kLegacyText);
    EXPECT_EQ(git(new_worktree(), {"log", "-1", "--format=%s"}),
              "telmoro migrate: copy 2 issues from morsk-sync");
    EXPECT_EQ(git(origin(), {"rev-parse", "telmoro-sync"}), git(new_worktree(), {"rev-parse", "HEAD"}));
    EXPECT_EQ(TempGitRepo::read_file(work() / ".telmoro" / "config.yaml"),
              "sync-branch: \"telmoro-sync\"\nissue-prefix: \"old\"\n");
    EXPECT_TRUE(fs::exists(legacy / ".morsk" / "issues.jsonl"));  // nothing is deleted

    const Outcome again = telmoro(work(), {"migrate", "morsk"});
    ASSERT_EQ(again.status, 0) << again;
    EXPECT_EQ(again.err, "Already on sync branch 'telmoro-sync'. Nothing to migrate.\n");
}

// With the legacy worktree removed, the file is read from the branch ref, and the rm hint falls
// back to the relative default. Because telmoro-sync already exists on origin, the new history is
// that remote commit plus the copy commit, 2 in all, with upstream set.
TEST_F(MigrateTest, ReadsTheBranchWhenNoWorktreeIsLeft) {
    const fs::path legacy = make_legacy("morsk-sync");
    git(work(), {"worktree", "remove", "--force", legacy.string()});
    // telmoro-sync already on origin only: it is checked out and its file replaced.
    const std::string tree = git(work(), {"hash-object", "-t", "tree", "-w", "/dev/null"});
    git(work(), {"push", "-q", "origin", git(work(), {"commit-tree", tree, "-m", "remote"}) +
                                             ":refs/heads/telmoro-sync"});
    git(work(), {"fetch", "-q", "origin"});

    const Outcome run = telmoro(work(), {"migrate", "morsk"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err, "Migrating from sync branch 'morsk-sync' to 'telmoro-sync'...\n"
                       "Worktree not found locally, reading from git ref...\n"
                       "Found 2 issues in old sync branch.\n" +
                           report_tail("morsk-sync", ".git/morsk-worktrees/morsk-sync", "morsk-sync"));
    EXPECT_EQ(TempGitRepo::read_file(new_worktree() / ".telmoro" / "issues.jsonl"), kLegacyText);
    EXPECT_EQ(git(new_worktree(), {"rev-list", "--count", "HEAD"}), "2");
    EXPECT_EQ(git(work(), {"rev-parse", "--abbrev-ref", "telmoro-sync@{upstream}"}), "origin/telmoro-sync");
}

TEST_F(MigrateTest, AMissingBranchIsAnError) {
    // Without a .morsk config, the source branch is taken from .telmoro/config.yaml. A branch that
    // does not exist fails with git's fatal text appended, and no new worktree is created.
    TempGitRepo::write_file(work() / ".telmoro" / "config.yaml", "sync-branch: \"gone\"\n");
    const Outcome run = telmoro(work(), {"migrate", "morsk"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("Migrating from sync branch 'gone' to 'telmoro-sync'...\n"
                            "Worktree not found locally, reading from git ref...\n"
                            "Error: Cannot read .morsk/issues.jsonl from branch 'gone': fatal: ", 0), 0u)
        << run;
    EXPECT_FALSE(fs::exists(new_worktree()));
}

TEST_F(MigrateTest, RefusesAnExistingWorktree) {
    make_legacy("morsk-sync");
    // Any existing directory at the new worktree path stops the migration, and the error names
    // that path.
    fs::create_directories(new_worktree());
    const Outcome run = telmoro(work(), {"migrate", "morsk"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Error: Worktree already exists at " + new_worktree().string() +
                           ". Remove it first if you want to re-migrate.\n"), std::string::npos) << run;
}

TEST_F(MigrateTest, PastedHintsRemoveOnlyWhatTheyName) {
    // The branch name holds a shell command substitution. The hints must quote it so that pasting
    // them runs nothing but the intended removals.
    const std::string branch = "x$(touch${IFS}pwned)";
    make_legacy(branch);
    const Outcome run = telmoro(work(), {"migrate", "morsk"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_NE(run.err.find("  git branch -D 'x$(touch${IFS}pwned)'\n"), std::string::npos) << run;

    // Paste every hint line of the report, as a user would.
    std::istringstream lines(run.err.substr(run.err.find("  # Remove old worktree")));
    std::string script;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  git push", 0) == 0) continue;  // would reach origin; same quoting as branch -D
        if (line.rfind("  #", 0) != 0 && !line.empty()) script += line + "\n";
    }
    // Runs the collected comment-free hint lines with sh -e, so the first failing line fails the
    // script. Afterwards there is no "pwned" file, the old worktree and branch are gone, and the
    // new issue file is untouched.
    auto out = util::run_process({"/bin/sh", "-e", "-c", script}, work());
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->success()) << script << out->stderr_text;
    EXPECT_FALSE(fs::exists(work() / "pwned"));
    EXPECT_FALSE(fs::exists(work() / ".git" / "morsk-worktrees" / branch));
    // rev-parse --verify -q exits 1 here because the legacy branch no longer resolves.
    EXPECT_EQ(run_git(work(), {"rev-parse", "--verify", "-q", branch}).exit_code, 1);
    EXPECT_TRUE(fs::exists(new_worktree() / ".telmoro" / "issues.jsonl"));
}

TEST_F(MigrateTest, RefusesAnUnsafeBranchBeforeGitSeesIt) {
    // Same guard as for init, but for a legacy .morsk config: migrate exits 1 before any logged
    // git command contains the name.
    for (const std::string branch : {"--upload-pack=touch x", "../x"}) {
        TempGitRepo::write_file(work() / ".morsk" / "config.yaml", "sync-branch: \"" + branch + "\"\n");
        const Outcome run = telmoro(work(), {"migrate", "morsk"}, with_env(logging_git_env()));
        EXPECT_EQ(run.status, 1) << run;
        EXPECT_NE(run.err.find("not a valid git branch name"), std::string::npos) << run;
        EXPECT_EQ(git_log().find(branch), std::string::npos) << git_log();
    }
}

}  // namespace
}  // namespace telmoro::test
