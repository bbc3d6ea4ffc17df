// Running the built binary in a test repository with a temporary HOME.
#include "support/telmoro_repo.hpp"

#include <gtest/gtest.h>

#include "support/temp_git.hpp"
#include "util/process.hpp"

namespace telmoro::test {

namespace {

// The name part of an environment entry: "HOME=/x" gives "HOME", and an entry without '=' such as
// "GIT_DIR" is all name, because find returns npos and substr then takes the whole string.
std::string env_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::ostream& operator<<(std::ostream& os, const Outcome& run) {
    // Standard output and standard error are written as they are, with no line feed added, so
    // output that ends without one runs into the next marker.
    return os << "status " << run.status << "\n--- stdout\n" << run.out << "--- stderr\n" << run.err;
}

// Only id, title, issue_type and the two timestamps are set; every other field keeps the default
// of issues::Issue.
issues::Issue make_issue(std::string id, std::string title, std::string updated_at) {
    issues::Issue issue;
    issue.id = std::move(id);
    issue.title = std::move(title);
    issue.issue_type = "task";
    issue.created_at = "2020-01-01T00:00:00Z";
    issue.updated_at = std::move(updated_at);
    return issue;
}

std::filesystem::path config_dir(const std::filesystem::path& home) {
    return home / "Library" / "Application Support" / "telmoro";
}

void write_config(const std::filesystem::path& home, std::string_view grpc_url) {
    // write_file creates config_dir first. server_url is always kNoServer, so only the gRPC
    // address comes from the caller, and web_url is written empty.
    TempGitRepo::write_file(config_dir(home) / "config.toml",
                            "version = 2\nactive = \"local\"\n\n[servers.local]\n"
                            "server_url = \"" +
                                std::string(kNoServer) + "\"\ngrpc_url = \"" +
                                std::string(grpc_url) + "\"\nweb_url = \"\"\n");
}

std::filesystem::path sync_worktree(const std::filesystem::path& checkout, std::string_view branch) {
    // The worktree of a branch lies inside the checkout's .git directory; for "telmoro-sync" that
    // is <checkout>/.git/telmoro-worktrees/telmoro-sync.
    return checkout / ".git" / "telmoro-worktrees" / std::string(branch);
}

std::filesystem::path sync_issue_file(const std::filesystem::path& checkout,
                                      std::string_view branch) {
    return sync_worktree(checkout, branch) / ".telmoro" / "issues.jsonl";
}

Outcome run_telmoro(const std::filesystem::path& binary, const std::filesystem::path& home,
                    const std::filesystem::path& cwd, const std::vector<std::string>& args,
                    const RunOptions& options) {
    // argv[0] is the binary's path, and args follow unchanged.
    std::vector<std::string> argv = {binary.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    util::ProcessOptions process;
    // options.cwd, when set, wins over the cwd argument.
    process.cwd = options.cwd ? *options.cwd : cwd;
    process.stdin_text = options.stdin_text;
    process.extra_env = {"HOME=" + home.string(),
                         "GIT_CONFIG_NOSYSTEM=1",
                         "GIT_CONFIG_GLOBAL=/dev/null",
                         "GIT_TERMINAL_PROMPT=0",
                         "TELMORO_URL",
                         "TELMORO_GRPC_URL",
                         "GIT_DIR",
                         "GIT_WORK_TREE"};
    // The process would keep the first of two entries of one name.
    for (const auto& entry : options.env) {
        // Each caller entry first drops every earlier entry of the same name, whether a default or
        // an earlier caller entry, and is then appended. So "HOME=/other" replaces the HOME above,
        // and "GIT_DIR=x" turns the removal of GIT_DIR into a setting.
        std::erase_if(process.extra_env,
                      [&](const std::string& e) { return env_name(e) == env_name(entry); });
        process.extra_env.push_back(entry);
    }
    auto result = util::run_process(argv, process);
    // A binary that could not be started is recorded as a test failure, and the default Outcome
    // (status -1, empty texts) is returned so the test can go on.
    if (!result) {
        ADD_FAILURE() << "could not start " << binary << ": " << result.error().message();
        return {};
    }
    return Outcome{result->exit_code, result->stdout_text, result->stderr_text};
}

}  // namespace telmoro::test
