/*
 * Implements the RepoTest fixture used by the repository-command tests. SetUp prepares the
 * temporary HOME before any test body runs. Every run of the built binary goes through telmoro,
 * which points GIT_CONFIG_GLOBAL at the isolated git config so that the user's own git settings
 * never apply. The issue helpers read and write the issue file inside a checkout's sync worktree
 * directly, without running the binary. second_clone copies work's project config into a fresh
 * clone and then runs init there, so a second machine shares the same prefix and sync branch.
 */
#include "repository/repo_fixture.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "issues/jsonl.hpp"
#include "util/process.hpp"

namespace telmoro::test {

// Every run of the binary uses home_ as HOME, so the configuration is written here, before any
// test body runs.
void RepoTest::SetUp() { write_config(home_.path()); }

Outcome RepoTest::telmoro(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                      const RunOptions& options) const {
    // The copy keeps the caller's other options, such as stdin; the isolated GIT_CONFIG_GLOBAL is
    // put first and the caller's env entries are appended after it.
    RunOptions run = options;
    run.env = {"GIT_CONFIG_GLOBAL=" + git_config_.global_config().string()};
    run.env.insert(run.env.end(), options.env.begin(), options.env.end());
    return run_telmoro(TELMORO_BIN, home_.path(), cwd, args, run);
}

void RepoTest::init_repo(const std::filesystem::path& checkout) const {
    const Outcome run =
        telmoro(checkout, {"init", "--prefix", std::string(kPrefix), "--branch", std::string(kBranch)});
    ASSERT_EQ(run.status, 0) << run;
}

// The clone gets work's project config before init, so init restores a sync worktree for the same
// branch; a failed init is recorded, but the path is still returned.
std::filesystem::path RepoTest::second_clone(const std::string& name) const {
    const auto path = repo_.clone(name);
    TempGitRepo::write_file(path / ".telmoro" / "config.yaml",
                            TempGitRepo::read_file(work() / ".telmoro" / "config.yaml"));
    const Outcome run = telmoro(path, {"init"});
    EXPECT_EQ(run.status, 0) << run;
    return path;
}

std::filesystem::path RepoTest::worktree_of(const std::filesystem::path& checkout,
                                            std::string_view branch) {
    return sync_worktree(checkout, branch);
}

std::filesystem::path RepoTest::issue_file_of(const std::filesystem::path& checkout) {
    return sync_issue_file(checkout, kBranch);
}

void RepoTest::write_issues(const std::filesystem::path& checkout,
                            const std::vector<issues::Issue>& list) {
    TempGitRepo::write_file(issue_file_of(checkout), issues::serialize_jsonl(list));
}

std::vector<issues::Issue> RepoTest::read_issues(const std::filesystem::path& checkout) {
    auto list = issues::read_jsonl(issue_file_of(checkout));
    // A read failure marks the test failed and returns an empty list, so callers go on to fail
    // their comparisons instead of stopping.
    if (!list) {
        ADD_FAILURE() << "reading the issue file: " << list.error().message();
        return {};
    }
    return *list;
}

std::vector<std::string> RepoTest::summary(const std::vector<issues::Issue>& list) {
    std::vector<std::string> out;
    for (const auto& issue : list) out.push_back(issue.id + " " + issue.title);
    return out;
}

// The wrapper script appends the whole argument list ($*) to git.log, one line per call, and then
// execs the real git with the same arguments.
std::string RepoTest::logging_git_env() const {
    const auto bin = home_.path() / "bin";
    const auto real = util::find_on_path("git");
    EXPECT_TRUE(real.has_value());
    TempGitRepo::write_file(bin / "git",
                            "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (home_.path() / "git.log").string() +
                                "'\nexec '" + (real ? real->string() : "git") + "' \"$@\"\n");
    ::chmod((bin / "git").c_str(), 0755);
    const char* path = std::getenv("PATH");
    // The wrapper directory goes before the existing PATH, or before /usr/bin:/bin when PATH is
    // unset, so the binary finds the wrapper first.
    return "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin");
}

std::string RepoTest::git_log() const { return TempGitRepo::read_file(home_.path() / "git.log"); }

}  // namespace telmoro::test
