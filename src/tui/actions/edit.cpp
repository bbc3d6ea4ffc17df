// Editing an issue's text in the user's editor: description, implementation, a new or an own
// comment.
#include <fmt/format.h>

#include "issues/ids.hpp"
#include "issues/store.hpp"
#include "issues/user_input.hpp"
#include "tui/actions/actions.hpp"
#include "tui/actions/editor.hpp"
#include "tui/app/app.hpp"
#include "tui/local_edits.hpp"
#include "util/utf8.hpp"

namespace telmoro::tui {
namespace {

// Holds a string literal, so the pointer stays valid after apply_edit returns and can be copied
// out of the modify_jsonl callback.
struct Applied {
    const char* message;
};

// Puts `text` where `target` says; the issue's updated_at is stamped by the caller.
Result<Applied> apply_edit(const EditTarget& target, issues::Issue& issue, const std::string& text,
                           const std::string& author, const std::string& now) {
    // Checked in order Comment, NewComment, Implementation; any other target replaces the
    // description.
    if (const auto* comment = std::get_if<EditTarget::Comment>(&target.value)) {
        // The first comment with a matching id has its text replaced; its author and created_at
        // stay. No match turns into an error, which the callback passes back to modify_jsonl.
        for (issues::Comment& c : issue.comments) {
            if (c.id == comment->comment_id) {
                c.text = text;
                return Applied{"Comment updated."};
            }
        }
        return fail(fmt::format("Comment not found: {}", comment->comment_id));
    }
    // A new comment gets a freshly generated id and the caller's `now`, the same value the caller
    // then puts in the issue's updated_at.
    if (std::holds_alternative<EditTarget::NewComment>(target.value)) {
        issues::Comment c;
        c.id = issues::generate_comment_id();
        c.issue_id = issue.id;
        c.author = author;
        c.text = text;
        c.created_at = now;
        issue.comments.push_back(std::move(c));
        return Applied{"Comment added."};
    }
    if (std::holds_alternative<EditTarget::Implementation>(target.value)) {
        issue.implementation = text;
        return Applied{"Implementation updated."};
    }
    issue.description = text;
    return Applied{"Description updated."};
}

// Every EditTarget alternative has an issue_id, so one generic lambda covers all of them and
// returns a reference into `target`.
const std::string& target_issue_id(const EditTarget& target) {
    return std::visit([](const auto& t) -> const std::string& { return t.issue_id; }, target.value);
}

}  // namespace

Status run_edit_action(App& app, const PendingAction::Edit& action) {
    // Known before the editor opens, so a typed text never meets an unknown file.
    auto jsonl = resolve_edit_jsonl_path(app);
    if (!jsonl) return fail(jsonl.error());
    const bool new_comment = std::holds_alternative<EditTarget::NewComment>(action.target.value);
    // The owner is resolved only for a new comment; the other targets get an empty author, which
    // apply_edit uses only for new comments.
    const std::string author = new_comment ? issues::resolve_owner() : std::string();

    auto file = create_edit_file(edit_file_name("telmoro-edit-"), action.initial_text);
    if (!file) return fail(file.error());
    auto edited = run_editor(*file);
    if (!edited) return fail(edited.error());
    // Only the end is trimmed; leading blanks in the edited text are kept.
    const std::string text(util::trim_end(*edited));

    std::error_code ec;
    // Only an empty new comment counts as a cancel; an emptied description, implementation or
    // existing comment is saved as empty.
    if (new_comment && text.empty()) {
        std::filesystem::remove(*file, ec);
        app.set_status("Empty comment, not saved.");
        return {};
    }

    const std::string& issue_id = target_issue_id(action.target);
    const char* message = nullptr;
    auto written = issues::modify_jsonl(
        *jsonl, [&](std::vector<issues::Issue>& local) -> Result<issues::Change> {
            // Gives the position of the issue in `local`; a failure aborts the change before
            // anything is modified.
            auto at = ensure_issue_local(app, local, issue_id);
            if (!at) return fail(at.error());
            const std::string now = issues::now_timestamp();
            auto applied = apply_edit(action.target, local[*at], text, author, now);
            if (!applied) return fail(applied.error());
            local[*at].updated_at = now;
            message = applied->message;
            return issues::Change::write;
        });
    // On failure the temporary file is kept and named in the error, so the edited text survives.
    if (!written) return fail(text_kept(written.error(), *file));
    std::filesystem::remove(*file, ec);
    app.set_status(message);
    reload_current_issues(app);
    return {};
}

}  // namespace telmoro::tui
