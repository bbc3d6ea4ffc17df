// Logging in again to a listed server.
#include "tui/actions/actions.hpp"
#include "tui/app/app.hpp"

namespace telmoro::tui {

Status run_relogin_action(App&, const PendingAction::Relogin&) {
    return fail("Logging in is not available yet");
}

}  // namespace telmoro::tui
