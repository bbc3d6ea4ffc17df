// Leaving the full-screen mode for a queued action and coming back.
// Placeholder until the frame is built.
#include "tui/actions/actions.hpp"
#include "tui/app/app.hpp"

namespace telmoro::tui {

Status handle_pending_action(term::Terminal&, ScreenModes&, App&, PendingAction) {
    return {};
}

}  // namespace telmoro::tui
