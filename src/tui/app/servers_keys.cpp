// Keys of the Servers screen and of its add form, rename dialog and remove confirmation.
#include <fmt/format.h>

#include "config/config.hpp"
#include "config/credentials.hpp"
#include "tui/app/app.hpp"
#include "tui/app/key_match.hpp"
#include "tui/app/server_changes.hpp"
#include "tui/app/text_input.hpp"

namespace telmoro::tui {
namespace {

using term::KeyCode;
using term::KeyEvent;

// Validates the add form. On success it closes the form and hands the login to pending_action as
// AddServer. An empty URL, or an alias that is invalid or already taken, keeps the form open with
// a message. An empty alias field is replaced by derive_alias(url).
void submit_server_form(App& app) {
    const ServerForm& form = app.server_form;
    if (form.server_url.empty()) {
        app.server_message = "Server URL is required.";
        return;
    }
    const std::string alias =
        form.alias.empty() ? config::derive_alias(form.server_url) : form.alias;
    if (auto valid = config::check_alias(alias); !valid) {
        app.server_message = valid.error().message();
        return;
    }
    // Also an alias configured but not listed: the login would replace that
    // server's entry and tokens.
    const auto config = config::load_config();
    // A config that cannot be loaded is not an error here; only the listed aliases are checked in
    // that case.
    if (app.server_health.contains(alias) || (config && config->servers.contains(alias))) {
        app.server_message = fmt::format("Alias '{}' already exists.", alias);
        return;
    }
    app.server_form_open = false;
    app.pending_action = PendingAction{PendingAction::AddServer{form.server_url, alias}};
}

void server_form_key(App& app, const KeyEvent& key) {
    ServerForm& form = app.server_form;
    // Field 0 edits the URL; any other value edits the alias.
    std::string& text = app.server_form_field == 0 ? form.server_url : form.alias;
    switch (key.code) {
        case KeyCode::Char:
            push_char(text, key.ch);
            break;
        case KeyCode::Backspace:
            pop_char(text);
            break;
        case KeyCode::Down:
        case KeyCode::Tab:
            if (app.server_form_field == 0) {
                app.server_form_field = 1;
                // Moving off the URL fills an empty alias from it, so the derived alias is shown
                // and can be edited before submitting.
                if (form.alias.empty()) form.alias = config::derive_alias(form.server_url);
            }
            break;
        case KeyCode::Up:
        case KeyCode::BackTab:
            app.server_form_field = 0;
            break;
        case KeyCode::Enter:
            submit_server_form(app);
            break;
        case KeyCode::Esc:
            app.server_form_open = false;
            break;
        default:
            break;
    }
}

void submit_rename(App& app) {
    const std::string new_alias = app.rename_input;
    if (new_alias.empty()) {
        app.server_message = "Alias cannot be empty.";
        return;
    }
    const auto old_alias = app.selected_server_alias();
    // Having no selected server, or keeping the same name, ends the rename without a message. Only
    // listed aliases are checked here; rename_server also rejects configured ones.
    if (!old_alias || *old_alias == new_alias) return;
    if (app.server_health.contains(new_alias)) {
        app.server_message = fmt::format("Alias '{}' already exists.", new_alias);
        return;
    }
    if (auto valid = config::check_alias(new_alias); !valid) {
        app.server_message = valid.error().message();
        return;
    }
    rename_server(app, *old_alias, new_alias);
}

void rename_key(App& app, const KeyEvent& key) {
    switch (key.code) {
        case KeyCode::Char:
            push_char(app.rename_input, key.ch);
            break;
        case KeyCode::Backspace:
            pop_char(app.rename_input);
            break;
        case KeyCode::Esc:
            app.rename_open = false;
            app.rename_input.clear();
            break;
        case KeyCode::Enter:
            // The dialog closes before submitting, so any result appears as the list's message.
            app.rename_open = false;
            submit_rename(app);
            break;
        default:
            break;
    }
}

// Any key closes the confirmation; only y or Y goes on to remove the server.
void confirm_remove_key(App& app, const KeyEvent& key) {
    app.confirm_remove_open = false;
    if (!keys::is_char(key, U'y') && !keys::is_char(key, U'Y')) return;
    if (const auto alias = app.selected_server_alias()) remove_server(app, *alias);
}

void leave(App& app) {
    app.server_message.reset();
    app.view = View{View::Dashboard{}};
    // The column flag is recomputed because logging out, adding or removing may have changed the
    // client count. Repos are reloaded and dashboard subscriptions restarted for the same reason.
    app.show_server_column = app.clients.size() >= 2;
    app.load_repos();
    app.start_dashboard_subscription();
}

void list_key(App& app, const KeyEvent& key) {
    const std::size_t rows = app.server_health.size();
    // selected is read before the key is handled. Up, Down, back and 'a' work without a selection;
    // every other key needs one.
    const auto selected = app.selected_server_alias();
    if (keys::is_up(key)) {
        if (app.server_cursor > 0) --app.server_cursor;
        app.server_message.reset();
    } else if (keys::is_down(key)) {
        if (app.server_cursor + 1 < rows) ++app.server_cursor;
        app.server_message.reset();
    } else if (keys::is_back(key)) {
        leave(app);
    } else if (keys::is_char(key, U'a')) {
        app.server_form = ServerForm{};
        app.server_form_field = 0;
        app.server_form_open = true;
        app.server_message.reset();
    } else if (!selected) {
        return;
    } else if (key.code == KeyCode::Enter) {
        make_server_active(app, *selected);
    } else if (keys::is_char(key, U'd')) {
        app.confirm_remove_open = true;
    } else if (keys::is_char(key, U'r')) {
        app.rename_input = *selected;
        app.rename_open = true;
    } else if (keys::is_char(key, U'l')) {
        app.pending_action = PendingAction{PendingAction::Relogin{*selected}};
    } else if (keys::is_char(key, U'L')) {
        log_out_server(app, *selected);
    } else if (keys::is_char(key, U'p')) {
        // Changing a password needs a live client. A logged-out server gets a message instead of a
        // pending action.
        if (app.clients.contains(*selected))
            app.pending_action = PendingAction{PendingAction::ChangePassword{*selected}};
        else
            app.server_message = "Not logged in to this server.";
    }
}

}  // namespace

// Overlays take keys in a fixed order: the add form, then the rename dialog, then the remove
// confirmation, then the list. Every path returns false.
Result<bool> App::handle_servers_key(const term::KeyEvent& key) {
    if (server_form_open)
        server_form_key(*this, key);
    else if (rename_open)
        rename_key(*this, key);
    else if (confirm_remove_open)
        confirm_remove_key(*this, key);
    else
        list_key(*this, key);
    return false;
}

}  // namespace telmoro::tui
