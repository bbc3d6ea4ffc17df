// Adding a server: the login flow on the plain terminal.
#include "tui/actions/actions.hpp"
#include "tui/actions/login_flow.hpp"
#include "tui/app/app.hpp"

namespace telmoro::tui {

Status run_add_server_action(App& app, const PendingAction::AddServer& action) {
    return run_login_flow(app, action.server_url, action.alias);
}

}  // namespace telmoro::tui
