#include "repository/repo_fixture.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "issues/jsonl.hpp"
#include "util/process.hpp"

namespace telmoro::test {

std::ostream& operator<<(std::ostream& os, const Outcome& run) {
    return os << "status " << run.status << "\n--- stdout\n" << run.out << "--- stderr\n" << run.err;
}

issues::Issue make_issue(std::string id, std::string title, std::string updated_at) {
    issues::Issue issue;
    issue.id = std::move(id);
    issue.title = std::move(title);
    issue.issue_type = "task";
    issue.created_at = "2020-01-01T00:00:00Z";
    issue.updated_at = std::move(updated_at);
    return issue;
}

void RepoTest::SetUp() {
    TempGitRepo::write_file(home_.path() / "Library" / "Application Support" / "telmoro" /
                                "config.toml",
                            "version = 2\nactive = \"local\"\n\n[servers.local]\n"
                            "server_url = \"http://127.0.0.1:9\"\n"
                            "grpc_url = \"http://127.0.0.1:9\"\nweb_url = \"\"\n");
}

Outcome RepoTest::telmoro(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                      const RunOptions& options) const {
    std::vector<std::string> argv = {TELMORO_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    util::ProcessOptions process;
    process.cwd = cwd;
    process.stdin_text = options.stdin_text;
    process.extra_env = {"HOME=" + home_.path().string(),
                         "GIT_CONFIG_NOSYSTEM=1",
                         "GIT_CONFIG_GLOBAL=" + git_config_.global_config().string(),
                         "GIT_TERMINAL_PROMPT=0",
                         "TELMORO_URL",
                         "TELMORO_GRPC_URL",
                         "GIT_DIR",
                         "GIT_WORK_TREE"};
    process.extra_env.insert(process.extra_env.end(), options.env.begin(), options.env.end());
    auto result = util::run_process(argv, process);
    if (!result) {
        ADD_FAILURE() << "could not start " << TELMORO_BIN << ": " << result.error().message();
        return {};
    }
    return Outcome{result->exit_code, result->stdout_text, result->stderr_text};
}

void RepoTest::init_repo(const std::filesystem::path& checkout) const {
    const Outcome run =
        telmoro(checkout, {"init", "--prefix", std::string(kPrefix), "--branch", std::string(kBranch)});
    ASSERT_EQ(run.status, 0) << run;
}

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
    return checkout / ".git" / "telmoro-worktrees" / std::string(branch);
}

std::filesystem::path RepoTest::issue_file_of(const std::filesystem::path& checkout) {
    return worktree_of(checkout) / ".telmoro" / "issues.jsonl";
}

void RepoTest::write_issues(const std::filesystem::path& checkout,
                            const std::vector<issues::Issue>& list) {
    TempGitRepo::write_file(issue_file_of(checkout), issues::serialize_jsonl(list));
}

std::vector<issues::Issue> RepoTest::read_issues(const std::filesystem::path& checkout) {
    auto list = issues::read_jsonl(issue_file_of(checkout));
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

std::string RepoTest::logging_git_env() const {
    const auto bin = home_.path() / "bin";
    const auto real = util::find_on_path("git");
    EXPECT_TRUE(real.has_value());
    TempGitRepo::write_file(bin / "git",
                            "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (home_.path() / "git.log").string() +
                                "'\nexec '" + (real ? real->string() : "git") + "' \"$@\"\n");
    ::chmod((bin / "git").c_str(), 0755);
    const char* path = std::getenv("PATH");
    return "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin");
}

std::string RepoTest::git_log() const { return TempGitRepo::read_file(home_.path() / "git.log"); }

}  // namespace telmoro::test
