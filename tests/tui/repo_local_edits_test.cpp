// The Repo screen's local issue file: where edits go, server-only issues made local, close and
// reopen.
#include <gtest/gtest.h>

#include "repo_edit_fixture.hpp"
#include "tui/local_edits.hpp"

namespace telmoro::tui {
namespace {

using namespace testing;
namespace fs = std::filesystem;

using LocalEditsTest = LocalFileTest;

// When the App was started inside the checkout, its issue file is used. When it was started from
// another repo, edits need a remembered path for the slug that still exists on disk.
TEST_F(LocalEditsTest, WhereEditsGo) {
    EXPECT_EQ(resolve_edit_jsonl_path(app()).value(), jsonl());

    const std::string unknown =
        "No local checkout known for 'acme/widgets'.\nOpen the TUI once from inside that repo "
        "to enable editing.";
    App elsewhere = app("other/repo");
    EXPECT_EQ(resolve_edit_jsonl_path(elsewhere).error().message(), unknown);
    remember_path("acme/widgets", tmp() / "gone" / "issues.jsonl");
    EXPECT_EQ(resolve_edit_jsonl_path(elsewhere).error().message(), unknown)
        << "a remembered path that no longer exists";
    remember_path("acme/widgets", jsonl());
    EXPECT_EQ(resolve_edit_jsonl_path(elsewhere).value(), jsonl());

    // Once the view is no longer a repository, there is no slug to resolve.
    App dashboard = app();
    dashboard.view = View{};
    EXPECT_EQ(resolve_edit_jsonl_path(dashboard).error().message(), "Not viewing a repo");
}

// The returned value is an index into `local`. The id suffix "abc" finds tm-abc at 0. A
// server-only issue is appended with its summary's title and status, and later lookups reuse that
// copy.
TEST_F(LocalEditsTest, EnsureIssueLocal) {
    App a = app();
    show(a, {summary("tm-srv", "server only"), summary("tm-abc", "shown")});
    a.issues[0].children = {"tm-kid"};
    std::vector<issues::Issue> local = {issue("tm-abc", "local")};
    EXPECT_EQ(ensure_issue_local(a, local, "abc").value(), 0u) << "the suffix finds it";
    EXPECT_EQ(ensure_issue_local(a, local, "tm-srv").value(), 1u);
    ASSERT_EQ(local.size(), 2u);
    EXPECT_EQ(local[1].title, "server only");
    EXPECT_EQ(local[1].status, "open");
    EXPECT_EQ(ensure_issue_local(a, local, "srv").value(), 1u);
    // An unknown id gives an error and leaves the list at two entries.
    EXPECT_EQ(ensure_issue_local(a, local, "tm-zzz").error().message(), "Issue not found: tm-zzz");
    EXPECT_EQ(local.size(), 2u);
}

// Shown issues are replaced by their local copies even when the copy is older. Local-only issues
// are not added, and the unsynced set is kept.
TEST_F(LocalEditsTest, ReloadShowsLocalCopiesOfShownIssuesOnly) {
    auto older = issue("tm-abc", "local title");
    older.updated_at = "2000-01-01T00:00:00Z";  // older than the shown copy: replaced all the same
    seed({older, issue("tm-new", "local only")});
    App a = app();
    show(a, {summary("tm-abc", "server title"), summary("tm-srv", "server")});
    a.unsynced = {"tm-srv"};
    reload_current_issues(a);
    ASSERT_EQ(a.issues.size(), 2u);
    EXPECT_EQ(a.issues[0].title, "local title");
    EXPECT_EQ(a.issues[1].title, "server");
    EXPECT_EQ(a.unsynced, std::unordered_set<std::string>{"tm-srv"});

    // An App started in another repo keeps the server title. The seeded file is not its edit
    // target.
    App other = app("other/repo");
    show(other, {summary("tm-abc", "server title")});
    reload_current_issues(other);
    EXPECT_EQ(other.issues[0].title, "server title");
}

// Closing writes "closed", a fresh updated_at and an empty close_reason to the file, and updates
// the shown summary. Reopening writes "open" back.
TEST_F(LocalEditsTest, CloseAndReopen) {
    seed({issue("tm-abc", "local")});
    App a = app();
    show(a, {summary("tm-abc", "local"), summary("tm-srv", "server only")});
    a.close_or_reopen_issue("tm-abc", true);
    EXPECT_EQ(a.status_message->text, "Closed tm-abc");
    EXPECT_EQ(a.issues[0].status, "closed");
    const auto closed = stored("tm-abc");
    EXPECT_EQ(closed.status, "closed");
    EXPECT_NE(closed.updated_at, "2020-01-01T00:00:00Z");
    EXPECT_EQ(closed.close_reason, "");

    a.close_or_reopen_issue("tm-abc", false);
    EXPECT_EQ(a.status_message->text, "Reopened tm-abc");
    EXPECT_EQ(stored("tm-abc").status, "open");

    // tm-srv exists only on the server, so it is copied into the file before its status changes.
    a.close_or_reopen_issue("tm-srv", true);
    EXPECT_EQ(stored("tm-srv").status, "closed") << "the server copy was made local first";
    EXPECT_EQ(stored("tm-srv").title, "server only");

    a.close_or_reopen_issue("tm-zzz", true);
    EXPECT_EQ(a.status_message->text, "Issue not found: tm-zzz");
}

// Under the default Open filter, closing the selected last row drops it from `filtered`, and the
// cursor clamps from 1 to 0.
TEST_F(LocalEditsTest, ClosedIssueLeavesTheOpenList) {
    seed({issue("tm-a", "a"), issue("tm-b", "b")});
    App a = app();
    a.issues = {summary("tm-a", "a"), summary("tm-b", "b")};
    a.apply_filter();
    a.issue_cursor = 1;
    a.close_or_reopen_issue("tm-b", true);
    EXPECT_EQ(a.filtered, std::vector<std::size_t>{0});
    EXPECT_EQ(a.issue_cursor, 0u);
}

// Each failure shows a message. A failed save leaves both the file's bytes and the shown status
// unchanged.
TEST_F(LocalEditsTest, CloseFailuresLeaveTheFile) {
    App elsewhere = app("other/repo");
    show(elsewhere, {summary("tm-abc", "t")});
    elsewhere.close_or_reopen_issue("tm-abc", true);
    EXPECT_TRUE(elsewhere.status_message->text.starts_with("No local checkout known for"));

    seed({issue("tm-abc", "t")});
    App a = app();
    show(a, {summary("tm-abc", "t")});
    // A stale temporary path that cannot be removed makes the save fail.
    fs::create_directories(fs::path(jsonl()).replace_extension("jsonl.tmp") / "x");
    const std::string before = file_text();
    a.close_or_reopen_issue("tm-abc", true);
    EXPECT_TRUE(a.status_message->text.starts_with("Save failed: ")) << a.status_message->text;
    EXPECT_EQ(file_text(), before);
    EXPECT_EQ(a.issues[0].status, "open");

    fs::remove_all(fs::path(jsonl()).replace_extension("jsonl.tmp"));
    // Bytes that are not valid text make the read fail before any save is tried.
    test::TempGitRepo::write_file(jsonl(), "\xff\xfe not text\n");
    a.close_or_reopen_issue("tm-abc", true);
    EXPECT_TRUE(a.status_message->text.starts_with("Read failed: ")) << a.status_message->text;
}

}  // namespace
}  // namespace telmoro::tui
