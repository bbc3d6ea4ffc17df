// The Edit, CreateIssue and Sync actions run directly, with a stand-in editor script.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "issues/ids.hpp"
#include "repo_edit_fixture.hpp"
#include "tui/actions/actions.hpp"
#include "tui/actions/create_issue_text.hpp"
#include "tui/actions/editor.hpp"
#include "tui/term/input.hpp"

namespace telmoro::tui {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The second field is the current text; the tests show the editor opens with it, since seen()
// returns it.
PendingAction::Edit edit(EditTarget target, std::string text = "") {
    return PendingAction::Edit{std::move(target), std::move(text)};
}
EditTarget description(std::string id) {
    return EditTarget{EditTarget::Description{std::move(id)}};
}
// The file the edit action writes for the editor, unique per process through the pid. The tests
// look here for kept text and plant files at this path.
std::string edit_file() {
    return "telmoro-edit-" + std::to_string(::getpid()) + ".md";
}

using EditActionTest = LocalFileTest;

// Trace: the editor writes "  New text\r\nsecond\n\n \n" and the saved text is "  New
// text\r\nsecond". Trailing blank lines and whitespace are trimmed, while leading spaces and the
// inner CRLF are kept. The stored timestamp moves past the seeded one, the in-memory list gets the
// same text, and the temp file is removed.
TEST_F(EditActionTest, DescriptionIsSavedLocallyAndShown) {
    seed({issue("tm-abc", "t")});
    App a = app();
    show(a, {summary("tm-abc", "t")});
    editor_writes("  New text\r\nsecond\n\n \n");
    ASSERT_TRUE(run_edit_action(a, edit(description("tm-abc"), "old text")));
    EXPECT_EQ(seen(), "old text");
    const auto saved = stored("tm-abc");
    EXPECT_EQ(saved.description, "  New text\r\nsecond");
    EXPECT_NE(saved.updated_at, "2020-01-01T00:00:00Z");
    EXPECT_EQ(a.status_message->text, "Description updated.");
    EXPECT_EQ(a.issues[0].description, "  New text\r\nsecond");
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(EditActionTest, EachTargetChangesItsText) {
    auto base = issue("tm-abc", "t");
    base.implementation = "impl";
    base.description = "desc";
    base.comments = {issues::Comment{"c1", "tm-abc", "someone", "old", "2020-01-01T00:00:00Z"}};
    seed({base});
    App a = app();
    show(a, {summary("tm-abc", "t"), summary("tm-srv", "server only")});

    // An empty save of the implementation clears it rather than cancelling.
    editor_writes("");
    ASSERT_TRUE(run_edit_action(a, edit(EditTarget{EditTarget::Implementation{"tm-abc"}})));
    EXPECT_EQ(stored("tm-abc").implementation, "");
    EXPECT_EQ(a.status_message->text, "Implementation updated.");

    editor_writes("changed\n");
    // Editing a comment replaces only its text; the author stays the original one.
    ASSERT_TRUE(run_edit_action(a, edit(EditTarget{EditTarget::Comment{"tm-abc", "c1"}})));
    EXPECT_EQ(stored("tm-abc").comments[0].text, "changed");
    EXPECT_EQ(stored("tm-abc").comments[0].author, "someone");
    EXPECT_EQ(a.status_message->text, "Comment updated.");

    editor_writes("Looks good\n");
    // tm-srv exists only in the shown list and was never seeded. Adding a comment first copies its
    // summary into the local file, then appends a comment by kUser whose created_at equals the
    // issue's new updated_at and whose id is 36 characters long.
    ASSERT_TRUE(run_edit_action(a, edit(EditTarget{EditTarget::NewComment{"tm-srv"}})));
    const auto srv = stored("tm-srv");
    EXPECT_EQ(srv.title, "server only") << "the server copy was made local first";
    ASSERT_EQ(srv.comments.size(), 1u);
    EXPECT_EQ(srv.comments[0].text, "Looks good");
    EXPECT_EQ(srv.comments[0].author, kUser);
    EXPECT_EQ(srv.comments[0].issue_id, "tm-srv");
    EXPECT_EQ(srv.comments[0].created_at, srv.updated_at);
    EXPECT_EQ(srv.comments[0].id.size(), 36u);
    EXPECT_EQ(a.status_message->text, "Comment added.");
    // Edits to one issue leave the other issue's fields as they were.
    EXPECT_EQ(stored("tm-abc").description, "desc");
}

// A whitespace-only new comment leaves the file byte-for-byte the same and still removes the temp
// file.
TEST_F(EditActionTest, EmptyNewCommentWritesNothing) {
    seed({issue("tm-abc", "t")});
    const std::string before = file_text();
    App a = app();
    editor_writes(" \n\n");
    ASSERT_TRUE(run_edit_action(a, edit(EditTarget{EditTarget::NewComment{"tm-abc"}})));
    EXPECT_EQ(a.status_message->text, "Empty comment, not saved.");
    EXPECT_EQ(file_text(), before);
    EXPECT_TRUE(temp_files().empty());
}

// When the save fails after the editor ran, the typed text stays in the temp file and the error
// gains a suffix naming its path. Three failures are checked: a comment id that does not exist, a
// write that cannot go through, and an unknown issue.
TEST_F(EditActionTest, TextIsKeptWhenTheWriteCannotTakeIt) {
    seed({issue("tm-abc", "t")});
    App a = app();
    editor_writes("my long answer");
    const std::string kept = (tmp() / edit_file()).string();
    auto result = run_edit_action(a, edit(EditTarget{EditTarget::Comment{"tm-abc", "gone"}}));
    EXPECT_EQ(result.error().message(),
              "Comment not found: gone (your text is kept in " + kept + ")");
    EXPECT_EQ(test::TempGitRepo::read_file(kept), "my long answer");

    // replace_extension turns the store's .jsonl path into .jsonl.tmp. The extra "x" entry makes
    // that path a non-empty directory, and this makes the description write fail.
    fs::create_directories(fs::path(jsonl()).replace_extension("jsonl.tmp") / "x");
    result = run_edit_action(a, edit(description("tm-abc")));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().ends_with(" (your text is kept in " + kept + ")"))
        << result.error().message();
    EXPECT_EQ(test::TempGitRepo::read_file(kept), "my long answer");
    // The failed write left the stored description empty, as seeded.
    EXPECT_EQ(stored("tm-abc").description, "");

    result = run_edit_action(a, edit(description("tm-zzz")));
    EXPECT_EQ(result.error().message(),
              "Issue not found: tm-zzz (your text is kept in " + kept + ")");
}

// A non-zero editor exit discards what the script wrote. A launch failure reports the OS error
// text. In both cases the temp file is gone and the store is unchanged.
TEST_F(EditActionTest, EditorFailuresRemoveTheFileAndWriteNothing) {
    seed({issue("tm-abc", "t")});
    const std::string before = file_text();
    App a = app();
    editor_runs("echo typed > \"$1\"; exit 3");
    EXPECT_EQ(run_edit_action(a, edit(description("tm-abc"))).error().message(),
              "Editor exited with non-zero status");
    EXPECT_TRUE(temp_files().empty());
    ::setenv("EDITOR", "/nonexistent/editor", 1);
    EXPECT_EQ(run_edit_action(a, edit(description("tm-abc"))).error().message(),
              "Failed to launch editor '/nonexistent/editor': No such file or directory (os error "
              "2)");
    EXPECT_TRUE(temp_files().empty());
    EXPECT_EQ(file_text(), before);
}

// The checkout is looked up before the editor starts, so seen() stays nullopt. The message names
// the app's repository, not the viewed one.
TEST_F(EditActionTest, UnknownCheckoutFailsBeforeTheEditorOpens) {
    App a = app("other/repo");
    editor_writes("typed for nothing");
    EXPECT_TRUE(run_edit_action(a, edit(description("tm-abc")))
                    .error()
                    .message()
                    .starts_with("No local checkout known for 'acme/widgets'."));
    EXPECT_EQ(seen(), std::nullopt);
}

// Precedence is EDITOR, then VISUAL, then "vi". The value is kept whole as one command string. An
// EDITOR that is not valid UTF-8 is skipped, falling back to VISUAL.
TEST_F(EditActionTest, EditorChoice) {
    EXPECT_EQ(editor_command(), "vi");
    test::ScopedEnv visual("VISUAL", "my-visual");
    EXPECT_EQ(editor_command(), "my-visual");
    test::ScopedEnv editor("EDITOR", "code --wait");
    EXPECT_EQ(editor_command(), "code --wait") << "one program name, never split";
    test::ScopedEnv invalid("EDITOR", "\xff");
    EXPECT_EQ(editor_command(), "my-visual");
}

// A symlink at the temp path makes creation fail with "Cannot create ..." before the editor runs.
// The link's target keeps its contents and the link itself is left in place.
TEST_F(EditActionTest, PlantedLinkIsNotFollowed) {
    seed({issue("tm-abc", "t")});
    const fs::path victim = tmp() / "victim";
    test::TempGitRepo::write_file(victim, "precious");
    fs::create_symlink(victim, tmp() / edit_file());
    App a = app();
    editor_writes("typed");
    auto result = run_edit_action(a, edit(description("tm-abc"), "seed"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("Cannot create ")) << result.error().message();
    EXPECT_EQ(seen(), std::nullopt);
    EXPECT_EQ(test::TempGitRepo::read_file(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(tmp() / edit_file()));

    // A leftover file of our own is replaced.
    fs::remove(tmp() / edit_file());
    // A plain regular file at that path is overwritten with the current text, so the editor sees
    // "seed".
    test::TempGitRepo::write_file(tmp() / edit_file(), "leftover");
    ASSERT_TRUE(run_edit_action(a, edit(description("tm-abc"), "seed")));
    EXPECT_EQ(seen(), "seed");
    EXPECT_EQ(stored("tm-abc").description, "typed");
}

// Lines whose first non-blank characters are "<!--" are dropped, even when unclosed or indented by
// a tab. A "<!--" later in a line is kept. CRLF becomes LF, and surrounding blank lines and spaces
// are trimmed. The untouched seed therefore yields an empty description.
TEST(NewIssueTextTest, DescriptionFromBuffer) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {new_issue_seed("T", "bug", "1"), ""},
        {"  <!-- indented -->\n\n\t<!--x\n", ""},
        {"<!-- a -->\r\nLine one\r\n  <!-- gone\r\nkeep <!-- this\r\n\r\n",
         "Line one\nkeep <!-- this"},
        {"\n\n  body  \n\n", "body"},
    };
    for (const auto& [buffer, expected] : cases)
        EXPECT_EQ(description_from_buffer(buffer), expected) << buffer;
    // The seed is three comment lines and a blank line, so saving it unchanged yields an empty
    // description.
    EXPECT_EQ(new_issue_seed("Fix it", "bug", "1"),
              "<!-- Enter description for: Fix it -->\n<!-- Type: bug  Priority: 1 -->\n<!-- Lines "
              "starting with <!-- are removed. Save empty to cancel. -->\n\n");
}

using CreateActionTest = RepoEditTest;

// The editor opens with the seed. Comment lines are stripped from the saved buffer, and the new
// issue is stored as open, owned by kUser, with equal created and updated times. App::issues is
// not reloaded by the action.
TEST_F(CreateActionTest, CreatesFromTheTemplate) {
    seed({issue("tm-abc", "t")});
    App a = app();
    show(a, {summary("tm-abc", "t")});
    editor_writes("<!-- x -->\r\nWhat to do\r\n<!-- more -->\r\n");
    ASSERT_TRUE(run_create_issue_action(a, {"Fix it", "bug", "1"}));
    EXPECT_EQ(seen(), new_issue_seed("Fix it", "bug", "1"));
    const auto list = stored();
    ASSERT_EQ(list.size(), 2u);
    // The stored order is not relied on; the created issue is whichever entry is not tm-abc.
    const auto& created = list[0].id == "tm-abc" ? list[1] : list[0];
    EXPECT_TRUE(created.id.starts_with("tm-"));
    EXPECT_EQ(created.title, "Fix it");
    EXPECT_EQ(created.description, "What to do");
    EXPECT_EQ(created.status, "open");
    EXPECT_EQ(created.priority, "1");
    EXPECT_EQ(created.issue_type, "bug");
    EXPECT_EQ(created.owner, kUser);
    EXPECT_EQ(created.created_at, created.updated_at);
    EXPECT_EQ(a.status_message->text, "Created " + created.id);
    EXPECT_EQ(a.issues.size(), 1u) << "the new issue arrives with the next load";
    EXPECT_TRUE(temp_files().empty());
}

// The shell no-op ":" leaves the seed as written, which strips to an empty description and cancels
// the create.
TEST_F(CreateActionTest, EmptyDescriptionCancels) {
    const std::string before = file_text();
    App a = app();
    editor_runs(":");  // saved as seeded
    ASSERT_TRUE(run_create_issue_action(a, {"Fix it", "bug", "1"}));
    EXPECT_EQ(a.status_message->text, "Create cancelled (empty description).");
    EXPECT_EQ(file_text(), before);
}

// Two checks both run before the editor. First, the repository has no known checkout. Then, after
// remember_path registers one, it is known but is not the checkout the TUI runs in.
TEST_F(CreateActionTest, OnlyInTheViewedCheckoutAndBeforeTheEditor) {
    editor_writes("a description");
    App unknown = app("other/repo");
    EXPECT_TRUE(run_create_issue_action(unknown, {"T", "task", "2"})
                    .error()
                    .message()
                    .starts_with("No local checkout known for 'acme/widgets'."));
    remember_path("acme/widgets", jsonl());
    EXPECT_EQ(run_create_issue_action(unknown, {"T", "task", "2"}).error().message(),
              "Open the TUI inside 'acme/widgets' to create issues in it.");
    EXPECT_EQ(seen(), std::nullopt);
    EXPECT_TRUE(stored().empty());
}

// A pipe standing in for the terminal's input.
struct PipeInput {
    // fds[0] is the read end handed to term::Input; fds[1] is written by type().
    int fds[2];
    PipeInput() { EXPECT_EQ(::pipe(fds), 0); }
    ~PipeInput() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // Expects the whole byte string to go into the pipe in one write.
    void type(std::string_view bytes) const {
        EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

using SyncActionTest = RepoEditTest;

// "qx\n" is typed before the sync. Afterwards the pushed issue is visible on origin's telmoro-sync
// branch. A zero-wait poll yields false, so no typed bytes remain to read.
TEST_F(SyncActionTest, SyncsPushesAndDropsTheRestOfTheLine) {
    seed({issue("tm-abc", "to push")});
    App a = app();
    PipeInput pipe;
    term::Input input(pipe.fds[0]);
    a.input = &input;
    pipe.type("qx\n");
    ASSERT_TRUE(run_sync_action(a));
    EXPECT_EQ(a.status_message->text, "Sync complete.");
    EXPECT_NE(test::git(origin(), {"show", "telmoro-sync:.telmoro/issues.jsonl"}).find("to push"),
              std::string::npos);
    auto more = input.poll(std::chrono::milliseconds(0));
    ASSERT_TRUE(more.has_value());
    EXPECT_FALSE(*more) << "the rest of the typed line was dropped";
}

TEST_F(SyncActionTest, OnlyInTheViewedCheckout) {
    App a = app("other/repo");
    EXPECT_EQ(run_sync_action(a).error().message(),
              "Open the TUI inside 'acme/widgets' to sync it.");
}

}  // namespace
}  // namespace telmoro::tui
