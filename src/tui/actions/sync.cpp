// Running sync on the plain terminal.
#include "tui/actions/actions.hpp"
#include "tui/app/app.hpp"

namespace telmoro::tui {

Status run_sync_action(App&) {
    return fail("Sync is not available yet");
}

}  // namespace telmoro::tui
