// Changing the password on a server.
#include "tui/actions/actions.hpp"
#include "tui/app/app.hpp"

namespace telmoro::tui {

Status run_change_password_action(App&, const PendingAction::ChangePassword&) {
    return fail("Changing the password is not available yet");
}

}  // namespace telmoro::tui
