// Repository fixture of the writing-command tests.
#include "issue_write/issue_repo.hpp"

#include <sstream>

#include "issues/issue_json.hpp"
#include "issues/jsonl.hpp"
#include "util/process.hpp"

namespace telmoro::test {

std::ostream& operator<<(std::ostream& os, const Outcome& run) {
    return os << "status " << run.status << "\n--- stdout\n" << run.out << "--- stderr\n" << run.err;
}

issues::Issue make_issue(std::string id, std::string title) {
    issues::Issue issue;
    issue.id = std::move(id);
    issue.title = std::move(title);
    issue.issue_type = "task";
    issue.created_at = "2020-01-01T00:00:00Z";
    issue.updated_at = "2020-01-01T00:00:00Z";
    return issue;
}

void IssueRepoTest::SetUp() {
    TempGitRepo::write_file(home_.path() / "Library" / "Application Support" / "telmoro" /
                                "config.toml",
                            "version = 2\nactive = \"local\"\n\n[servers.local]\n"
                            "server_url = \"http://127.0.0.1:9\"\n"
                            "grpc_url = \"http://127.0.0.1:9\"\nweb_url = \"\"\n");

    const Outcome init =
        telmoro({"init", "--prefix", std::string(kPrefix), "--branch", std::string(kBranch)});
    ASSERT_EQ(init.status, 0) << init;
    ASSERT_TRUE(std::filesystem::is_regular_file(issue_file())) << init;
}

Outcome IssueRepoTest::telmoro(const std::vector<std::string>& args, const RunOptions& options) const {
    std::vector<std::string> argv = {TELMORO_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    util::ProcessOptions process;
    process.cwd = options.cwd ? *options.cwd : work();
    process.stdin_text = options.stdin_text;
    process.extra_env = {"HOME=" + home_.path().string(),
                         "USER=tester",
                         "GIT_CONFIG_NOSYSTEM=1",
                         "GIT_CONFIG_GLOBAL=/dev/null",
                         "GIT_TERMINAL_PROMPT=0",
                         "TELMORO_URL",
                         "TELMORO_GRPC_URL",
                         "GIT_DIR",
                         "GIT_WORK_TREE",
                         "EMAIL",
                         "GIT_AUTHOR_NAME",
                         "GIT_AUTHOR_EMAIL",
                         "GIT_COMMITTER_NAME",
                         "GIT_COMMITTER_EMAIL"};
    // A test's own entry replaces the default of the same name.
    for (const auto& entry : options.env) {
        const std::string name = entry.substr(0, entry.find('='));
        std::erase_if(process.extra_env, [&](const std::string& e) {
            return e.substr(0, e.find('=')) == name;
        });
        process.extra_env.push_back(entry);
    }
    auto result = util::run_process(argv, process);
    if (!result) {
        ADD_FAILURE() << "could not start " << TELMORO_BIN << ": " << result.error().message();
        return {};
    }
    return Outcome{result->exit_code, result->stdout_text, result->stderr_text};
}

std::filesystem::path IssueRepoTest::worktree() const {
    return work() / ".git" / "telmoro-worktrees" / std::string(kBranch);
}

std::filesystem::path IssueRepoTest::issue_file() const {
    return worktree() / ".telmoro" / "issues.jsonl";
}

std::string IssueRepoTest::file_text() const { return TempGitRepo::read_file(issue_file()); }

void IssueRepoTest::seed(const std::vector<issues::Issue>& issues) const {
    TempGitRepo::write_file(issue_file(), issues::serialize_jsonl(issues));
}

std::vector<issues::Issue> IssueRepoTest::stored() const {
    auto issues = issues::read_jsonl(issue_file());
    if (!issues) {
        ADD_FAILURE() << "reading the issue file: " << issues.error().message();
        return {};
    }
    return *issues;
}

issues::Issue IssueRepoTest::stored(std::string_view id) const {
    for (auto& issue : stored()) {
        if (issue.id == id) return issue;
    }
    ADD_FAILURE() << "no stored issue " << id << " in:\n" << file_text();
    return {};
}

std::vector<std::string> IssueRepoTest::changed_lines(std::string_view before,
                                                      std::string_view after) {
    auto split = [](std::string_view text) {
        std::vector<std::string> lines;
        std::istringstream in{std::string(text)};
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    const auto a = split(before);
    const auto b = split(after);
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) {
            changed.push_back(i < b.size() ? b[i] : "<removed> " + a[i]);
        }
    }
    return changed;
}

std::string IssueRepoTest::origin_file() const {
    auto out = run_git(origin(), {"show", std::string(kBranch) + ":.telmoro/issues.jsonl"});
    return out.success() ? out.stdout_text : "<missing: " + out.stderr_text + ">";
}

}  // namespace telmoro::test
