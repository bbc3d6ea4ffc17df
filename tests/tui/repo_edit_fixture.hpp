// A local issue file, the process with a private HOME and temporary
// directory, and stand-in editor scripts; RepoEditTest adds a repository
// whose sync worktree `init` made, with the process inside it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "issues/issue.hpp"
#include "repo_fixture.hpp"
#include "support/temp_git.hpp"

namespace telmoro::tui::testing {

class LocalFileTest : public ::testing::Test {
  protected:
    void SetUp() override;

    // Viewing kSlug, started inside this checkout unless `started_in` names another slug.
    App app(std::optional<std::string> started_in = std::string(kSlug)) const;

    void seed(const std::vector<issues::Issue>& list) const;
    std::vector<issues::Issue> stored() const;
    std::string file_text() const;
    // The one stored issue with this id; a test failure when absent.
    issues::Issue stored(std::string_view id) const;

    // An editor that saves what `next_text()` holds (or runs `body`) and
    // keeps a copy of what it was handed in `seen()`; set as EDITOR.
    void editor_writes(const std::string& text);
    void editor_runs(const std::string& body);
    std::optional<std::string> seen() const;
    // The editor's temporary files left in the private temporary directory.
    std::vector<std::string> temp_files() const;

    void remember_path(const std::string& slug, const std::filesystem::path& path) const;

    static issues::Issue issue(std::string id, std::string title);

    const std::filesystem::path& tmp() const { return tmp_.path(); }
    const std::filesystem::path& jsonl() const { return jsonl_; }

    static constexpr const char* kUser = "Telmoro Test";

    test::IsolatedGitConfig git_config_;
    test::TempDir home_{"telmoro-home"};
    test::TempDir tmp_{"telmoro-tmp"};
    test::TempDir tools_{"telmoro-tools"};
    test::ScopedEnv home_env_{"HOME", home_.path().string()};
    test::ScopedEnv tmpdir_env_{"TMPDIR", tmp_.path().string()};
    test::ScopedEnv editor_env_{"EDITOR", std::nullopt};
    test::ScopedEnv visual_env_{"VISUAL", std::nullopt};
    test::ScopedEnv user_env_{"USER", kUser};
    test::TempDir checkout_{"telmoro-checkout"};
    std::optional<test::ScopedChdir> cd_;
    std::filesystem::path jsonl_;
};

class RepoEditTest : public LocalFileTest {
  protected:
    void SetUp() override;
    const std::filesystem::path& work() const { return repo_.work(); }
    const std::filesystem::path& origin() const { return repo_.origin(); }

    test::TempGitRepo repo_;
};

}  // namespace telmoro::tui::testing
