// A repository with its sync worktree, a temporary HOME with one configured
// server (no credentials), and a runner for the built binary.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "issues/issue.hpp"
#include "support/telmoro_repo.hpp"
#include "support/temp_git.hpp"

namespace telmoro::test {

class IssueRepoTest : public ::testing::Test {
protected:
    void SetUp() override;

    Outcome telmoro(const std::vector<std::string>& args, const RunOptions& options = {}) const;

    const std::filesystem::path& work() const { return repo_.work(); }
    const std::filesystem::path& origin() const { return repo_.origin(); }
    std::filesystem::path worktree() const;
    std::filesystem::path issue_file() const;

    // The issue file's bytes, and writing it as the store would.
    std::string file_text() const;
    void seed(const std::vector<issues::Issue>& issues) const;
    std::vector<issues::Issue> stored() const;
    // The stored issue with exactly this id; a test failure when absent.
    issues::Issue stored(std::string_view id) const;

    // The file's lines that differ between two versions, by position, and
    // whether both have the same number of lines.
    static std::vector<std::string> changed_lines(std::string_view before, std::string_view after);

    std::string origin_file() const;  // the issue file on origin's sync branch

    static constexpr std::string_view kPrefix = "tm";
    static constexpr std::string_view kBranch = "telmoro-sync";
    static constexpr std::string_view kUser = "Telmoro Test";  // git user.name of the clone

    TempDir home_{"telmoro-home"};
    TempGitRepo repo_;
};

}  // namespace telmoro::test
