/*
 * Sets up two fixtures for tests that edit a local issue file. LocalFileTest moves the process
 * into an empty checkout holding an empty issue file. RepoEditTest instead runs `init` in a
 * temporary git repository and takes the issue file from its sync branch. Shared helpers build
 * Apps aimed at that file, seed it and read it back, and write an EXPECT-driven editor script
 * whose input and leftover temporary files the tests can inspect afterwards.
 */
#include "repo_edit_fixture.hpp"

#include <sys/stat.h>

#include "config/repo_paths.hpp"
#include "issues/init.hpp"
#include "issues/jsonl.hpp"
#include "support/telmoro_repo.hpp"

namespace telmoro::tui::testing {

namespace fs = std::filesystem;

// The issue file is created empty so that reads succeed before any seed. The chdir is kept in cd_
// so it lasts for the whole test.
void LocalFileTest::SetUp() {
    cd_.emplace(checkout_.path());
    jsonl_ = checkout_.path() / ".telmoro" / "issues.jsonl";
    test::TempGitRepo::write_file(jsonl_, "");
}

// This replaces LocalFileTest's SetUp rather than calling it, so checkout_ stays unused and jsonl_
// names the file in the sync branch's worktree. Each ASSERT stops the test if `init` fails or
// leaves no file.
void RepoEditTest::SetUp() {
    cd_.emplace(repo_.work());
    ASSERT_TRUE(init::run_init({.prefix = "tm", .branch = "telmoro-sync", .json = false}));
    jsonl_ = test::sync_issue_file(repo_.work(), "telmoro-sync");
    ASSERT_TRUE(fs::exists(jsonl_));
}

App LocalFileTest::app(std::optional<std::string> started_in) const {
    return repo_app(local_issues::TelmoroContext{jsonl_, std::move(started_in)});
}

void LocalFileTest::seed(const std::vector<issues::Issue>& list) const {
    ASSERT_TRUE(issues::write_jsonl(jsonl_, list));
}

// If the file cannot be read, this records a non-fatal failure and returns an empty list, so the
// calling test keeps running.
std::vector<issues::Issue> LocalFileTest::stored() const {
    auto list = issues::read_jsonl(jsonl_);
    EXPECT_TRUE(list.has_value());
    return list ? *list : std::vector<issues::Issue>{};
}

std::string LocalFileTest::file_text() const {
    return test::TempGitRepo::read_file(jsonl_);
}

// Returns the first issue whose id matches. When none matches, it returns a default Issue after
// recording the failure.
issues::Issue LocalFileTest::stored(std::string_view id) const {
    for (const auto& i : stored())
        if (i.id == id) return i;
    ADD_FAILURE() << "no stored issue " << id;
    return {};
}

// The text is staged in tools_/next, and the script body copies it over the file the editor was
// handed as $1.
void LocalFileTest::editor_writes(const std::string& text) {
    test::TempGitRepo::write_file(tools_.path() / "next", text);
    editor_runs("cat \"$TOOLS/next\" > \"$1\"");
}

// Every script first copies its argument into tools_/seen and only then runs `body`. The script is
// made executable before it is set as EDITOR.
void LocalFileTest::editor_runs(const std::string& body) {
    const fs::path script = tools_.path() / "editor";
    test::TempGitRepo::write_file(script, "#!/bin/sh\nTOOLS='" + tools_.path().string() +
                                              "'\ncp \"$1\" \"$TOOLS/seen\"\n" + body + "\n");
    ::chmod(script.c_str(), 0755);
    ::setenv("EDITOR", script.c_str(), 1);
}

// nullopt means no editor script has run since the fixture started.
std::optional<std::string> LocalFileTest::seen() const {
    const fs::path p = tools_.path() / "seen";
    if (!fs::exists(p)) return std::nullopt;
    return test::TempGitRepo::read_file(p);
}

// Only names with the two editor prefixes are collected. Their order is whatever
// directory_iterator yields.
std::vector<std::string> LocalFileTest::temp_files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp_.path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("telmoro-edit-") || name.starts_with("telmoro-new-"))
            names.push_back(name);
    }
    return names;
}

// Creates the config file's parent directory, then saves a map that holds only this one slug and
// path.
void LocalFileTest::remember_path(const std::string& slug, const fs::path& path) const {
    auto file = config::repo_paths_path();
    ASSERT_TRUE(file.has_value());
    fs::create_directories(file->parent_path());
    ASSERT_TRUE(config::save_repo_paths({{slug, path}}));
}

// The fixed timestamps let tests detect when a save has changed updated_at.
issues::Issue LocalFileTest::issue(std::string id, std::string title) {
    issues::Issue i;
    i.id = std::move(id);
    i.title = std::move(title);
    i.issue_type = "task";
    i.created_at = "2020-01-01T00:00:00Z";
    i.updated_at = "2020-01-01T00:00:00Z";
    return i;
}

}  // namespace telmoro::tui::testing
