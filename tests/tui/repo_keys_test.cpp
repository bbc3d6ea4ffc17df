// Keys of the repository screen and its new-issue form, on a state built directly.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "repo_fixture.hpp"

namespace telmoro::tui {
namespace {

using namespace testing;
using term::KeyCode;

// If handling fails, the ASSERT only returns from this helper. The calling test records the
// failure but goes on.
void press(App& app, const term::KeyEvent& k) {
    ASSERT_TRUE(app.handle_repo_key(k).has_value());
}
// The same as press, but sent to the new-issue form's key handler.
void type(App& app, const term::KeyEvent& k) {
    ASSERT_TRUE(app.handle_new_issue_key(k).has_value());
}

// The cursor starts on tm-a, which has a description, an implementation and comments by "ann" and
// "Bob". user_name is "ann", so only the first comment is the user's own.
App three_issues() {
    App app = repo_app();
    auto a = summary("tm-a", "A");
    a.description = "desc A";
    a.implementation = "impl A";
    a.comments = {comment("c1", "ann", "one"), comment("c2", "Bob", "two")};
    show(app, {a, summary("tm-b", "B"), summary("tm-c", "C")});
    app.user_name = "ann";
    return app;
}

// Builds the expected Edit action: what is being edited and the text the editor starts from.
PendingAction edit(EditTarget target, std::string text) {
    return PendingAction{PendingAction::Edit{std::move(target), std::move(text)}};
}

TEST(RepoKeysTest, DetailKeysNeedTheDetailFocus) {
    struct Case {
        term::KeyEvent key;
        std::optional<PendingAction> queued;
        RepoPane pane;
    };
    const std::vector<Case> cases = {
        {ch(U'e'), edit(EditTarget{EditTarget::Description{"tm-a"}}, "desc A"), RepoPane::Detail},
        {ch(U'c'), std::nullopt, RepoPane::Comments},
        {ch(U'I'), std::nullopt, RepoPane::Implementation},
        {key(KeyCode::Enter), std::nullopt, RepoPane::Detail},
    };
    for (const auto& c : cases) {
        App list = three_issues();
        press(list, c.key);
        EXPECT_FALSE(list.pending_action.has_value());
        EXPECT_EQ(list.repo_pane, RepoPane::Detail);
        App detail = three_issues();
        press(detail, ch(U'l'));
        ASSERT_TRUE(detail.detail_focused);
        detail.detail_scroll = 3;
        press(detail, c.key);
        EXPECT_EQ(detail.pending_action, c.queued);
        EXPECT_EQ(detail.repo_pane, c.pane);
        // Switching panes resets a scroll of 3 to 0. Staying in Detail keeps it.
        if (c.pane != RepoPane::Detail) {
            EXPECT_EQ(detail.detail_scroll, 0);
        }
    }
}

// Each back key undoes one level: Esc leaves Comments, the first q unfocuses the detail, and the
// second q reaches the dashboard. That last step clears the issues and search and sets the filter
// back to Open.
TEST(RepoKeysTest, BackKeysStepOutOnePaneAtATime) {
    App app = three_issues();
    app.search_query = "a";
    app.status_filter = StatusFilter::All;
    press(app, ch(U'l'));
    press(app, ch(U'c'));
    press(app, key(KeyCode::Esc));
    EXPECT_TRUE(app.view.repo() != nullptr);
    EXPECT_EQ(app.repo_pane, RepoPane::Detail);
    press(app, ch(U'q'));
    EXPECT_FALSE(app.detail_focused);
    EXPECT_TRUE(app.view.repo() != nullptr);
    press(app, ch(U'q'));
    EXPECT_TRUE(app.view.is_dashboard());
    EXPECT_TRUE(app.issues.empty());
    EXPECT_EQ(app.search_query, "");
    EXPECT_EQ(app.status_filter, StatusFilter::Open);
}

// Moving the issue cursor resets detail_scroll and comment_cursor. A k at row 0 moves nothing and
// so resets nothing.
TEST(RepoKeysTest, MovingTheCursorResetsPaneAndScroll) {
    App app = three_issues();
    app.detail_scroll = 4;
    app.comment_cursor = 1;
    press(app, ch(U'k'));  // at 0: no move, nothing reset
    EXPECT_EQ(app.detail_scroll, 4);
    press(app, key(KeyCode::Down));
    EXPECT_EQ(app.issue_cursor, 1u);
    EXPECT_EQ(app.detail_scroll, 0);
    EXPECT_EQ(app.comment_cursor, 0u);
    press(app, ch(U'j'));
    press(app, ch(U'j'));
    EXPECT_EQ(app.issue_cursor, 2u);
    // h then l refocuses the detail on tm-c. From here j scrolls instead of moving the cursor, and
    // three presses stop at detail_scroll_max 2.
    press(app, ch(U'h'));
    press(app, ch(U'l'));
    app.detail_scroll_max = 2;
    press(app, ch(U'j'));
    press(app, ch(U'j'));
    press(app, ch(U'j'));
    EXPECT_EQ(app.detail_scroll, 2) << "the detail scrolls up to the stored maximum";
    EXPECT_EQ(app.issue_cursor, 2u);
    press(app, ch(U'q'));
    EXPECT_FALSE(app.detail_focused);
}

// With no issues and no output, the list and copy keys queue nothing and set no message. The
// Comments pane still opens, but a has no issue to attach a comment to.
TEST(RepoKeysTest, NothingHappensWithoutIssuesButComments) {
    App app = repo_app();
    app.output = nullptr;
    for (char32_t c : {U'j', U'k', U'x', U'e', U'y', U'Y'}) press(app, ch(c));
    press(app, ch(U'l'));
    for (char32_t c : {U'o', U'e'}) press(app, ch(c));
    EXPECT_FALSE(app.pending_action.has_value());
    EXPECT_FALSE(app.status_message.has_value());
    press(app, ch(U'c'));
    EXPECT_EQ(app.repo_pane, RepoPane::Comments);
    press(app, ch(U'a'));
    EXPECT_FALSE(app.pending_action.has_value()) << "no issue to comment on";
}

// In the Comments pane, j and k move the comment cursor and scroll the detail at the ends. Here
// there are two comments and a maximum of 5.
TEST(RepoKeysTest, CommentsPane) {
    App app = three_issues();
    press(app, ch(U'l'));
    press(app, ch(U'c'));
    app.detail_scroll_max = 5;
    press(app, ch(U'k'));  // first comment: scrolls, stays at 0
    EXPECT_EQ(app.comment_cursor, 0u);
    press(app, ch(U'j'));
    EXPECT_EQ(app.comment_cursor, 1u);
    // At the last comment, each j adds one to detail_scroll, so two presses take it from 0 to 2.
    press(app, ch(U'j'));  // last comment: scrolls instead
    press(app, ch(U'j'));
    EXPECT_EQ(app.comment_cursor, 1u);
    EXPECT_EQ(app.detail_scroll, 2);
    press(app, ch(U'k'));  // above the first: moves up and resets the scroll
    EXPECT_EQ(app.comment_cursor, 0u);
    EXPECT_EQ(app.detail_scroll, 0);

    press(app, ch(U'e'));
    EXPECT_EQ(app.pending_action, edit(EditTarget{EditTarget::Comment{"tm-a", "c1"}}, "one"));
    app.pending_action.reset();
    // The author check is case-sensitive, so "Bob" and "bob" differ. The edit is refused with a
    // message naming both.
    app.user_name = "bob";  // differs only in case from the author
    press(app, ch(U'j'));
    press(app, ch(U'e'));
    EXPECT_FALSE(app.pending_action.has_value());
    EXPECT_EQ(app.status_message->text, "Cannot edit: comment by 'Bob', you are 'bob'");

    // a queues a new comment with empty text. q then leaves Comments for Detail, keeps the focus
    // and resets the comment cursor.
    press(app, ch(U'a'));
    EXPECT_EQ(app.pending_action, edit(EditTarget{EditTarget::NewComment{"tm-a"}}, ""));
    press(app, ch(U'q'));
    EXPECT_EQ(app.repo_pane, RepoPane::Detail);
    EXPECT_TRUE(app.detail_focused);
    EXPECT_EQ(app.comment_cursor, 0u);
}

// tm-b has no comments, so e queues nothing, yet a still queues a comment for tm-b.
TEST(RepoKeysTest, CommentsPaneWithoutCommentsAndImplementationPane) {
    App app = three_issues();
    press(app, ch(U'j'));
    press(app, ch(U'l'));
    press(app, ch(U'c'));
    press(app, ch(U'e'));
    EXPECT_FALSE(app.pending_action.has_value());
    press(app, ch(U'a'));
    EXPECT_EQ(app.pending_action, edit(EditTarget{EditTarget::NewComment{"tm-b"}}, ""));
    press(app, key(KeyCode::Esc));
    app.issue_cursor = 0;
    press(app, ch(U'I'));
    press(app, ch(U'a'));
    press(app, ch(U'e'));
    EXPECT_EQ(app.pending_action, edit(EditTarget{EditTarget::Implementation{"tm-a"}}, "impl A"));
}

// S queues Sync, / opens search with the old query cleared, and f opens the popup. With the All
// filter set, the popup's cursor starts at 2.
TEST(RepoKeysTest, QueuesSyncAndOpensTheSearchFilterAndForm) {
    App app = three_issues();
    app.status_filter = StatusFilter::All;
    app.search_query = "old";
    press(app, ch(U'S'));
    EXPECT_EQ(app.pending_action, PendingAction{PendingAction::Sync{}});
    press(app, ch(U'/'));
    EXPECT_TRUE(app.search_active);
    EXPECT_EQ(app.search_query, "");
    press(app, ch(U'f'));
    EXPECT_TRUE(app.filter_popup_open);
    EXPECT_EQ(app.filter_cursor, 2u);
    // Leftovers from an earlier form are discarded by n. n restores an empty title, "task", "2"
    // and field 0.
    app.new_issue_form = NewIssueForm{"left over", "bug", "0"};
    app.new_issue_field = 2;
    press(app, ch(U'n'));
    EXPECT_TRUE(app.new_issue_open);
    EXPECT_EQ(app.new_issue_field, 0u);
    EXPECT_EQ(app.new_issue_form.title, "");
    EXPECT_EQ(app.new_issue_form.issue_type, "task");
    EXPECT_EQ(app.new_issue_form.priority, "2");
}

// The trailing slashes of the web URL are dropped, and '/' in the id becomes %2F while '-' and '~'
// stay. Each copy writes one OSC 52 string and flushes once.
TEST(RepoKeysTest, CopiesTheWebAddressAndTheId) {
    App app = repo_app();
    term::TestBackend out(80, 10);
    app.output = &out;
    app.web_urls["t"] = "https://web.example//";
    show(app, {summary("tm/a-b~c", "t")});
    press(app, ch(U'y'));
    EXPECT_EQ(app.status_message->text,
              "Copied: https://web.example/repos/acme/widgets/tm%2Fa-b~c");
    press(app, ch(U'Y'));
    EXPECT_EQ(app.status_message->text, "Copied ID: tm/a-b~c");
    // base64 of the two texts
    EXPECT_EQ(out.osc_strings(),
              (std::vector<std::string>{
                  "52;c;aHR0cHM6Ly93ZWIuZXhhbXBsZS9yZXBvcy9hY21lL3dpZGdldHMvdG0lMkZhLWJ+Yw==",
                  "52;c;dG0vYS1ifmM="}));
    EXPECT_EQ(out.flushes(), 2);

    // Both an empty URL and a missing server entry give the same message, and neither adds an OSC
    // string.
    app.web_urls["t"] = "";
    press(app, ch(U'y'));
    EXPECT_EQ(app.status_message->text, "Cannot copy: web URL not configured. Run telmoro login.");
    app.web_urls.clear();
    press(app, ch(U'y'));
    EXPECT_EQ(app.status_message->text, "Cannot copy: web URL not configured. Run telmoro login.");
    EXPECT_EQ(out.osc_strings().size(), 2u);
}

// In the title field, Backspace removes the whole multi-byte é. In the type field, Left from
// "task" gives "decision" and two Rights give "bug".
TEST(RepoKeysTest, NewIssueFormFieldsAndCycling) {
    App app = three_issues();
    press(app, ch(U'n'));
    type(app, ch(U'H'));
    type(app, ch(U'é'));
    type(app, key(KeyCode::Backspace));
    type(app, ch(U'i'));
    EXPECT_EQ(app.new_issue_form.title, "Hi");
    type(app, key(KeyCode::Tab));
    type(app, ch(U'x'));  // dropped outside the title
    type(app, key(KeyCode::Left));
    EXPECT_EQ(app.new_issue_form.issue_type, "decision");
    type(app, key(KeyCode::Right));
    type(app, key(KeyCode::Right));
    EXPECT_EQ(app.new_issue_form.issue_type, "bug");
    type(app, key(KeyCode::Down));
    type(app, key(KeyCode::Down));
    // Three Rights from priority "2" land on "0", so the priority wraps around. Later, Up at field
    // 0 stays at 0.
    EXPECT_EQ(app.new_issue_field, 2u);
    type(app, key(KeyCode::Right));
    type(app, key(KeyCode::Right));
    type(app, key(KeyCode::Right));
    EXPECT_EQ(app.new_issue_form.priority, "0");
    type(app, key(KeyCode::BackTab));
    EXPECT_EQ(app.new_issue_field, 1u);
    type(app, key(KeyCode::Up));
    type(app, key(KeyCode::Up));
    EXPECT_EQ(app.new_issue_field, 0u);
    EXPECT_EQ(app.new_issue_form.title, "Hi");
    type(app, key(KeyCode::Esc));
    EXPECT_FALSE(app.new_issue_open);
    EXPECT_EQ(app.new_issue_form.title, "Hi") << "Esc keeps the texts";
}

// A title of only spaces is refused, and the form stays open with its text untouched. "Fix " is
// then appended, giving "  Fix ", and the submitted title is trimmed to "Fix".
TEST(RepoKeysTest, NewIssueSubmit) {
    App app = three_issues();
    press(app, ch(U'n'));
    type(app, ch(U' '));
    type(app, ch(U' '));
    type(app, key(KeyCode::Enter));
    EXPECT_TRUE(app.new_issue_open);
    EXPECT_EQ(app.status_message->text, "Title is required.");
    EXPECT_EQ(app.new_issue_form.title, "  ");
    EXPECT_FALSE(app.pending_action.has_value());
    for (char32_t c : std::u32string_view(U"Fix ")) type(app, ch(c));
    type(app, key(KeyCode::Tab));
    // Tab moves to the type field, and one Right changes "task" to "bug".
    type(app, key(KeyCode::Right));
    type(app, key(KeyCode::Enter));
    EXPECT_FALSE(app.new_issue_open);
    const PendingAction expected{PendingAction::CreateIssue{"Fix", "bug", "2"}};
    EXPECT_EQ(app.pending_action, expected);
}

}  // namespace
}  // namespace telmoro::tui
