// A repository with its sync worktree and a temporary HOME with one configured
// server, for the comment, dependency and read commands run through the binary.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "issues/issue.hpp"
#include "support/telmoro_repo.hpp"
#include "support/temp_git.hpp"

namespace telmoro::test {

using CommandRun = Outcome;

// An issue with fixed timestamps in the past, so that a change of
// `updated_at` shows.
issues::Issue issue(std::string id, std::string title, std::string status = "open",
                    std::string priority = "2");

class ReadRepoTest : public ::testing::Test {
  protected:
    void SetUp() override;

    // The binary in the clone, with this HOME, no standard input unless given.
    CommandRun telmoro(const std::vector<std::string>& args,
                       const std::optional<std::string>& stdin_text = std::nullopt) const;

    const std::filesystem::path& work() const { return repo_.work(); }
    std::filesystem::path issue_file() const;
    std::filesystem::path config_dir() const;
    std::string file_text() const;
    void seed(const std::vector<issues::Issue>& issues) const;
    void seed_text(const std::string& text) const;
    issues::Issue stored(std::string_view id) const;

    // config.toml with the one server "local" (active) at this gRPC address.
    void configure(const std::string& grpc_url) const;

    static constexpr std::string_view kUser = "Telmoro Test";  // git user.name of the clone

    TempDir home_{"telmoro-read-home"};
    TempGitRepo repo_;
};

}  // namespace telmoro::test
