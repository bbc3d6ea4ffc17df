// Repositories with a bare origin, a temporary HOME with one configured server,
// and a runner for the built binary, for the repository-command tests.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "issues/issue.hpp"
#include "support/telmoro_repo.hpp"
#include "support/temp_git.hpp"

namespace telmoro::test {

inline RunOptions with_stdin(std::string text) { return RunOptions{.stdin_text = std::move(text)}; }
inline RunOptions with_env(std::string entry) { return RunOptions{.env = {std::move(entry)}}; }

class RepoTest : public ::testing::Test {
protected:
    void SetUp() override;

    Outcome telmoro(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                const RunOptions& options = {}) const;

    // `init` with a fixed prefix and branch in `checkout`; a failure fails the test.
    void init_repo(const std::filesystem::path& checkout) const;
    // A second machine: a clone with the project file copied from `work` and
    // its sync worktree restored by `init`.
    std::filesystem::path second_clone(const std::string& name) const;

    static std::filesystem::path worktree_of(const std::filesystem::path& checkout,
                                             std::string_view branch = kBranch);
    static std::filesystem::path issue_file_of(const std::filesystem::path& checkout);
    static void write_issues(const std::filesystem::path& checkout,
                             const std::vector<issues::Issue>& list);
    static std::vector<issues::Issue> read_issues(const std::filesystem::path& checkout);
    // Ids and titles, for compact comparisons.
    static std::vector<std::string> summary(const std::vector<issues::Issue>& list);

    // Installs a `git` in front of PATH that logs each argument list to
    // `git_log()` and runs the real git; the env entry to pass to `telmoro`.
    std::string logging_git_env() const;
    std::string git_log() const;

    const std::filesystem::path& work() const { return repo_.work(); }
    const std::filesystem::path& origin() const { return repo_.origin(); }

    static constexpr std::string_view kPrefix = "tm";
    static constexpr std::string_view kBranch = "telmoro-sync";

    IsolatedGitConfig git_config_;
    TempDir home_{"telmoro-home"};
    TempGitRepo repo_;
};

}  // namespace telmoro::test
