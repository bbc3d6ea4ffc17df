// Keys of the Admin screen's repository list.
#include <fmt/format.h>

#include "tui/app/app.hpp"
#include "tui/app/key_match.hpp"

namespace telmoro::tui {
namespace {

using term::KeyCode;
using term::KeyEvent;

// A null edit_id opens the form for adding a repository; an id opens it for editing that one.
// Clearing admin_message keeps an earlier result from showing under the new form.
void open_form(App& app, std::optional<std::int64_t> edit_id, AdminForm texts, std::size_t field) {
    app.admin_edit_id = edit_id;
    app.admin_form = std::move(texts);
    app.admin_form_field = field;
    app.admin_form_open = true;
    app.admin_message.reset();
}

// A failure is shown after the reload, which would otherwise clear it.
void finish(App& app, std::optional<std::string> failure) {
    app.load_admin_repos();
    if (failure) app.error = std::move(failure);
}

// With no client alias this only reloads the list. The row's enabled flag picks the call: an
// enabled row is disabled, a disabled one restored. The success message uses the slug the server
// sends back.
void disable_or_restore(App& app, const rpc::AdminRepoSummary& row) {
    const auto alias = app.first_client_alias();
    if (!alias) return finish(app, std::nullopt);
    const rpc::GrpcClient& client = app.clients.at(*alias);
    auto changed =
        row.enabled ? client.admin_disable_repo(row.id) : client.admin_restore_repo(row.id);
    if (!changed) return finish(app, fmt::format("Error: {}", changed.error().message()));
    app.admin_message = row.enabled ? fmt::format("Disabled: {}", changed->slug)
                                    : fmt::format("Restored: {}", changed->slug);
    finish(app, std::nullopt);
}

// The success message takes the slug from the copied row, since the reload in finish drops the
// deleted entry from admin_repos.
void delete_repo(App& app, const rpc::AdminRepoSummary& row) {
    const auto alias = app.first_client_alias();
    if (!alias) return finish(app, std::nullopt);
    if (auto deleted = app.clients.at(*alias).admin_delete_repo(row.id); !deleted)
        return finish(app, fmt::format("Error: {}", deleted.error().message()));
    app.admin_message = fmt::format("Deleted: {}", row.slug);
    finish(app, std::nullopt);
}

// Returns to the Dashboard, drops the admin list and its message, then reloads the dashboard
// repositories and restarts their subscription.
void leave(App& app) {
    app.view = View{View::Dashboard{}};
    app.admin_repos.clear();
    app.admin_message.reset();
    app.load_repos();
    app.start_dashboard_subscription();
}

}  // namespace

// Every key returns false, so this screen never ends the interface; 'q' counts as a back key here
// and leaves the screen. An empty list or a cursor past its end gives no row, so e, d and D do
// nothing.
Result<bool> App::handle_admin_key(const term::KeyEvent& key) {
    // A copy: the calls below reload the list it comes from.
    const std::optional<rpc::AdminRepoSummary> row =
        admin_cursor < admin_repos.size() ? std::optional(admin_repos[admin_cursor]) : std::nullopt;
    if (keys::is_up(key)) {
        if (admin_cursor > 0) --admin_cursor;
        admin_message.reset();
    } else if (keys::is_down(key)) {
        // With 3 rows the cursor stops at 2; with none, 0 + 1 < 0 fails and it stays at 0.
        if (admin_cursor + 1 < admin_repos.size()) ++admin_cursor;
        admin_message.reset();
    } else if (keys::is_back(key)) {
        leave(*this);
    } else if (keys::is_char(key, U'a')) {
        open_form(*this, std::nullopt, AdminForm{}, 0);
    } else if (keys::is_char(key, U'e') && row) {
        // The slug fills the form's url slot, the focus starts at field 1 (the display name), and
        // the pat is left empty.
        open_form(
            *this, row->id,
            AdminForm{row->slug, row->display_name, row->sync_branch, row->jsonl_filename, ""}, 1);
    } else if (keys::is_char(key, U'd') && row) {
        disable_or_restore(*this, *row);
    } else if (keys::is_char(key, U'D') && row) {
        delete_repo(*this, *row);
    } else if (keys::is_char(key, U'r')) {
        load_admin_repos();
    }
    return false;
}

}  // namespace telmoro::tui
