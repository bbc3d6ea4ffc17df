// Adding a server: the login flow on the plain terminal.
#include "tui/actions/actions.hpp"
#include "tui/app/app.hpp"

namespace telmoro::tui {

Status run_add_server_action(App&, const PendingAction::AddServer&) {
    return fail("Adding a server is not available yet");
}

}  // namespace telmoro::tui
