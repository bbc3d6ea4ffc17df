// Keys of the Repo screen: the list, the detail pane, the comments and implementation panes.
#include <fmt/format.h>

#include "tui/app/app.hpp"
#include "tui/app/key_match.hpp"
#include "tui/app/repo_copy.hpp"

namespace telmoro::tui {
namespace {

using keys::is_back;
using keys::is_char;
using keys::is_down;
using keys::is_up;

// Stores the edit in pending_action, replacing any action already queued there.
void queue_edit(App& app, EditTarget target, std::string initial_text) {
    app.pending_action =
        PendingAction{PendingAction::Edit{std::move(target), std::move(initial_text)}};
}

void scroll_up(App& app) {
    if (app.detail_scroll > 0) --app.detail_scroll;
}
void scroll_down(App& app) {
    // detail_scroll_max is written during drawing, so the bound is the one from the last frame.
    if (app.detail_scroll < app.detail_scroll_max) ++app.detail_scroll;
}

// A different issue always starts at the top of its Detail pane with the first comment selected.
void move_cursor(App& app, std::size_t to) {
    app.issue_cursor = to;
    app.detail_scroll = 0;
    app.comment_cursor = 0;
    app.repo_pane = RepoPane::Detail;
}

void back_to_detail(App& app) {
    app.repo_pane = RepoPane::Detail;
    app.detail_scroll = 0;
    app.comment_cursor = 0;
}

// Only a comment whose author equals user_name is queued for editing; a comment cursor past the
// issue's comments does nothing.
void edit_selected_comment(App& app) {
    const rpc::IssueSummary* issue = app.selected_issue();
    if (!issue) return;
    const std::string& user = app.user_name;
    if (app.comment_cursor >= issue->comments.size()) return;
    const rpc::Comment& comment = issue->comments[app.comment_cursor];
    if (comment.author == user) {
        queue_edit(app, EditTarget{EditTarget::Comment{issue->id, comment.id}}, comment.text);
    } else {
        app.set_status(
            fmt::format("Cannot edit: comment by '{}', you are '{}'", comment.author, user));
    }
}

// In the Comments pane Up/Down move between comments and reset the scroll, and at either end they
// scroll instead; in the Implementation pane they only scroll. 'a' adds a comment only in
// Comments; 'e' edits the selected comment there, otherwise the implementation text. A back key
// returns to Detail with the focus kept on the detail side.
void handle_pane_key(App& app, const term::KeyEvent& key) {
    const rpc::IssueSummary* issue = app.selected_issue();
    const bool comments = app.repo_pane == RepoPane::Comments;
    if (is_up(key)) {
        if (comments && app.comment_cursor > 0) {
            --app.comment_cursor;
            app.detail_scroll = 0;
        } else {
            scroll_up(app);
        }
    } else if (is_down(key)) {
        if (comments && issue && !issue->comments.empty() &&
            app.comment_cursor + 1 < issue->comments.size()) {
            ++app.comment_cursor;
            app.detail_scroll = 0;
        } else {
            scroll_down(app);
        }
    } else if (is_char(key, U'a')) {
        if (comments && issue) queue_edit(app, EditTarget{EditTarget::NewComment{issue->id}}, "");
    } else if (is_char(key, U'e')) {
        if (comments)
            edit_selected_comment(app);
        else if (issue)
            queue_edit(app, EditTarget{EditTarget::Implementation{issue->id}},
                       issue->implementation);
    } else if (is_back(key)) {
        back_to_detail(app);
    }
}

}  // namespace

Result<bool> App::handle_repo_key(const term::KeyEvent& key) {
    // While a Comments or Implementation pane is focused it takes every key, so h/l, x, y and the
    // rest wait until a back key returns to Detail.
    if (detail_focused && repo_pane != RepoPane::Detail) {
        handle_pane_key(*this, key);
        return false;
    }
    const rpc::IssueSummary* issue = selected_issue();
    // True while the issue list, not the detail side, has the focus.
    const bool list = !detail_focused;
    if (key.code == term::KeyCode::Left || is_char(key, U'h')) {
        detail_focused = false;
    } else if (key.code == term::KeyCode::Right || is_char(key, U'l')) {
        detail_focused = true;
    } else if (is_up(key)) {
        if (!list)
            scroll_up(*this);
        else if (issue_cursor > 0)
            move_cursor(*this, issue_cursor - 1);
    } else if (is_down(key)) {
        if (!list)
            scroll_down(*this);
        else if (issue_cursor + 1 < filtered.size())
            move_cursor(*this, issue_cursor + 1);
    } else if (is_back(key)) {
        // From the list a back key leaves the screen; from the detail side it only hands the focus
        // back to the list.
        if (list)
            leave_repo_view();
        else
            detail_focused = false;
    } else if (is_char(key, U'/')) {
        // The search starts empty and refilters at once, so the whole list under the status filter
        // shows.
        search_active = true;
        search_query.clear();
        apply_filter();
    } else if (is_char(key, U'f')) {
        filter_popup_open = true;
        // The popup opens with its cursor on the filter in use.
        filter_cursor = static_cast<std::size_t>(status_filter);
    } else if (is_char(key, U'n')) {
        new_issue_open = true;
        new_issue_field = 0;
        new_issue_form = NewIssueForm{};
    } else if (is_char(key, U'e')) {
        if (!list && issue)
            queue_edit(*this, EditTarget{EditTarget::Description{issue->id}}, issue->description);
    } else if (is_char(key, U'c')) {
        if (!list) {
            repo_pane = RepoPane::Comments;
            detail_scroll = 0;
            comment_cursor = 0;
        }
    } else if (is_char(key, U'I')) {
        if (!list) {
            repo_pane = RepoPane::Implementation;
            detail_scroll = 0;
        }
    } else if (is_char(key, U'x')) {
        // x closes the selected issue from the list or the detail side; o reopens only from the
        // detail side.
        if (issue) close_or_reopen_issue(std::string(issue->id), true);
    } else if (is_char(key, U'o')) {
        if (!list && issue) close_or_reopen_issue(std::string(issue->id), false);
    } else if (is_char(key, U'y')) {
        copy_issue_url(*this);
    } else if (is_char(key, U'Y')) {
        copy_issue_id(*this);
    } else if (is_char(key, U'r')) {
        if (const View::Repo* repo = view.repo()) {
            const View::Repo viewed = *repo;  // load_issues may not outlive a changed view
            load_issues(viewed.alias, viewed.slug);
        }
    } else if (is_char(key, U'S')) {
        // S only queues a Sync action in pending_action.
        pending_action = PendingAction{PendingAction::Sync{}};
    }
    return false;
}

}  // namespace telmoro::tui
