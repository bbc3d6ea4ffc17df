// Running a queued action on the plain terminal, and the actions themselves.
#pragma once

#include "tui/actions/pending_action.hpp"
#include "util/error.hpp"

namespace telmoro::tui {

struct App;
class ScreenModes;
namespace term {
class Terminal;
}

// Leaves the full-screen mode, runs the action, records its outcome in the
// App's messages and comes back. Fails only when the terminal cannot be
// switched out of or back into the full-screen mode.
Status handle_pending_action(term::Terminal& terminal, ScreenModes& modes, App& app,
                             PendingAction action);

// One function per action, each run on the plain terminal; a failure is
// turned into the action's message by handle_pending_action.
Status run_edit_action(App& app, const PendingAction::Edit& action);
Status run_create_issue_action(App& app, const PendingAction::CreateIssue& action);
Status run_sync_action(App& app);
Status run_add_server_action(App& app, const PendingAction::AddServer& action);
Status run_relogin_action(App& app, const PendingAction::Relogin& action);
Status run_change_password_action(App& app, const PendingAction::ChangePassword& action);

}  // namespace telmoro::tui
