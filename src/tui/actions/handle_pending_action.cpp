// Leaving the full-screen mode for a queued action and coming back.
#include "issues/user_input.hpp"
#include "tui/actions/actions.hpp"
#include "tui/app/app.hpp"
#include "tui/screen_modes.hpp"
#include "tui/term/terminal.hpp"
#include "tui/term/tty.hpp"

namespace telmoro::tui {
namespace {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};

Status run_action(App& app, const PendingAction& action) {
    using P = PendingAction;
    return std::visit(
        Overload{
            [&](const P::AddServer& a) { return run_add_server_action(app, a); },
            [&](const P::Relogin& a) { return run_relogin_action(app, a); },
            [&](const P::ChangePassword& a) { return run_change_password_action(app, a); },
            [&](const P::Edit& a) { return run_edit_action(app, a); },
            [&](const P::Sync&) { return run_sync_action(app); },
            [&](const P::CreateIssue& a) { return run_create_issue_action(app, a); },
        },
        action.value);
}

// The failure shows where the screen that queued the action looks.
void record_failure(App& app, const PendingAction& action, const std::string& message) {
    using P = PendingAction;
    std::visit(Overload{
                   [&](const P::AddServer&) { app.server_message = "Login failed: " + message; },
                   [&](const P::Relogin&) { app.server_message = "Login failed: " + message; },
                   [&](const P::ChangePassword&) {
                       app.server_message = "Password change failed: " + message;
                   },
                   [&](const P::Edit&) { app.set_status("Editor failed: " + message); },
                   [&](const P::Sync&) { app.set_status("Sync failed: " + message); },
                   [&](const P::CreateIssue&) { app.set_status("Editor failed: " + message); },
               },
               action.value);
}

}  // namespace

Status handle_pending_action(term::Terminal& terminal, ScreenModes& modes, App& app,
                             PendingAction action) {
    // Ctrl+C on the plain terminal is for the editor or git, not for us.
    const term::InterruptsIgnored interrupts;
    TELMORO_TRY(modes.leave());
    TELMORO_TRY(terminal.show_cursor());
    if (auto outcome = run_action(app, action); !outcome)
        record_failure(app, action, outcome.error().message());
    // An action may have changed who the user is (git config, a login).
    app.user_name = issues::resolve_owner();
    TELMORO_TRY(modes.enter());
    return terminal.clear();
}

}  // namespace telmoro::tui
