// Editing an issue's text in the user's editor.
#include "tui/actions/actions.hpp"
#include "tui/app/app.hpp"

namespace telmoro::tui {

Status run_edit_action(App&, const PendingAction::Edit&) {
    return fail("Editing is not available yet");
}

}  // namespace telmoro::tui
