// Keys of the add and edit repository form.
#include <fmt/format.h>

#include <array>

#include "tui/app/app.hpp"
#include "tui/app/text_input.hpp"

namespace telmoro::tui {
namespace {

using term::KeyCode;

// An empty field becomes nullopt, so the request carries "not given" rather than an empty string.
std::optional<std::string_view> unless_empty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Both Esc and a successful submit come here, so the token is cleared either way.
void close_form(App& app) {
    app.admin_form_open = false;
    // The token is kept no longer than the form that took it.
    app.admin_form.pat.clear();
}

void submit(App& app) {
    // Requests go to the first connected client; with none, Enter does nothing and the form stays
    // open.
    const auto alias = app.first_client_alias();
    if (!alias) return;
    const rpc::GrpcClient& client = app.clients.at(*alias);
    const AdminForm& form = app.admin_form;
    std::string done;
    // No admin_edit_id means the form adds a repository.
    if (!app.admin_edit_id) {
        // Only adding requires URL and display name; an edit sends each field only when non-empty,
        // so an emptied field is sent as not given.
        if (form.url.empty() || form.display_name.empty()) {
            app.error = "URL and Display Name are required";
            return;
        }
        auto created =
            client.admin_create_repo(form.url, form.display_name, unless_empty(form.sync_branch),
                                     unless_empty(form.jsonl_filename), unless_empty(form.pat));
        // On failure the error is shown and the form stays open with all its input, token
        // included, so the user can correct and retry.
        if (!created) {
            app.error = fmt::format("Create failed: {}", created.error().message());
            return;
        }
        done = fmt::format("Created: {} (branch: {})", created->slug, created->sync_branch);
    } else {
        auto updated = client.admin_update_repo(*app.admin_edit_id, unless_empty(form.display_name),
                                                unless_empty(form.sync_branch),
                                                unless_empty(form.jsonl_filename));
        if (!updated) {
            app.error = fmt::format("Update failed: {}", updated.error().message());
            return;
        }
        done = fmt::format("Updated: {}", updated->slug);
    }
    // On success the message is set, the form closes (clearing the token) and the repository list
    // is reloaded.
    app.admin_message = std::move(done);
    close_form(app);
    app.load_admin_repos();
}

}  // namespace

Result<bool> App::handle_admin_form_key(const term::KeyEvent& key) {
    // Adding reaches fields 0 to 4; editing only 1 to 3 (the slug and the
    // token are not changed by an edit).
    const std::size_t first = admin_edit_id ? 1 : 0;
    const std::size_t last = admin_edit_id ? 3 : 4;
    // Indexed by admin_form_field: 0 URL, 1 display name, 2 sync branch, 3 JSONL file name, 4
    // token.
    const std::array<std::string*, 5> texts{&admin_form.url, &admin_form.display_name,
                                            &admin_form.sync_branch, &admin_form.jsonl_filename,
                                            &admin_form.pat};
    // Guards typing when the field index lies outside the range, e.g. at 0 in edit mode, so the
    // URL and the token can never be changed by an edit; one Down moves it from 0 to 1.
    const bool reachable = admin_form_field >= first && admin_form_field <= last;
    switch (key.code) {
        case KeyCode::Char:
            if (reachable) push_char(*texts[admin_form_field], key.ch);
            break;
        case KeyCode::Backspace:
            if (reachable) pop_char(*texts[admin_form_field]);
            break;
        case KeyCode::Up:
        case KeyCode::BackTab:
            // Movement stops at the ends without wrapping; in edit mode Up from 1 stays at 1.
            if (admin_form_field > first) --admin_form_field;
            break;
        case KeyCode::Down:
        case KeyCode::Tab:
            if (admin_form_field < last) ++admin_form_field;
            break;
        case KeyCode::Enter:
            submit(*this);
            break;
        case KeyCode::Esc:
            close_form(*this);
            break;
        default:
            break;
    }
    // The result is false for every key, Enter and Esc included.
    return false;
}

}  // namespace telmoro::tui
