// Repository fixture of the comment, dependency and read-command tests.
#include "issue_read/read_repo.hpp"

#include "issues/jsonl.hpp"
#include "util/process.hpp"

namespace telmoro::test {

std::ostream& operator<<(std::ostream& os, const CommandRun& run) {
    return os << "status " << run.status << "\n--- stdout\n"
              << run.out << "--- stderr\n"
              << run.err;
}

issues::Issue issue(std::string id, std::string title, std::string status, std::string priority) {
    issues::Issue i;
    i.id = std::move(id);
    i.title = std::move(title);
    i.status = std::move(status);
    i.priority = std::move(priority);
    i.issue_type = "task";
    i.created_at = "2020-01-01T00:00:00Z";
    i.updated_at = "2020-01-01T00:00:00Z";
    return i;
}

void ReadRepoTest::SetUp() {
    // Port 9 (discard) on the loopback: nothing answers, and no credentials
    // are stored, so the server part of a read yields nothing.
    configure("http://127.0.0.1:9");
    const CommandRun init = telmoro({"init", "--prefix", "tm", "--branch", "telmoro-sync"});
    ASSERT_EQ(init.status, 0) << init;
    ASSERT_TRUE(std::filesystem::is_regular_file(issue_file())) << init;
}

void ReadRepoTest::configure(const std::string& grpc_url) const {
    TempGitRepo::write_file(config_dir() / "config.toml",
                            "version = 2\nactive = \"local\"\n\n[servers.local]\n"
                            "server_url = \"http://127.0.0.1:9\"\n"
                            "grpc_url = \"" +
                                grpc_url + "\"\nweb_url = \"\"\n");
}

CommandRun ReadRepoTest::telmoro(const std::vector<std::string>& args,
                                 const std::optional<std::string>& stdin_text) const {
    std::vector<std::string> argv = {TELMORO_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    util::ProcessOptions process;
    process.cwd = work();
    process.stdin_text = stdin_text;
    process.extra_env = {"HOME=" + home_.path().string(),
                         "USER=tester",
                         "GIT_CONFIG_NOSYSTEM=1",
                         "GIT_CONFIG_GLOBAL=/dev/null",
                         "GIT_TERMINAL_PROMPT=0",
                         "TELMORO_URL",
                         "TELMORO_GRPC_URL",
                         "GIT_DIR",
                         "GIT_WORK_TREE"};
    auto result = util::run_process(argv, process);
    if (!result) {
        ADD_FAILURE() << "could not start " << TELMORO_BIN << ": " << result.error().message();
        return {};
    }
    return CommandRun{result->exit_code, result->stdout_text, result->stderr_text};
}

std::filesystem::path ReadRepoTest::issue_file() const {
    return work() / ".git" / "telmoro-worktrees" / "telmoro-sync" / ".telmoro" / "issues.jsonl";
}

std::filesystem::path ReadRepoTest::config_dir() const {
    return home_.path() / "Library" / "Application Support" / "telmoro";
}

std::string ReadRepoTest::file_text() const {
    return TempGitRepo::read_file(issue_file());
}

void ReadRepoTest::seed(const std::vector<issues::Issue>& issues) const {
    seed_text(issues::serialize_jsonl(issues));
}

void ReadRepoTest::seed_text(const std::string& text) const {
    TempGitRepo::write_file(issue_file(), text);
}

issues::Issue ReadRepoTest::stored(std::string_view id) const {
    auto issues = issues::read_jsonl(issue_file());
    if (issues) {
        for (auto& i : *issues) {
            if (i.id == id) return i;
        }
    }
    ADD_FAILURE() << "no stored issue " << id << " in:\n" << file_text();
    return {};
}

}  // namespace telmoro::test
