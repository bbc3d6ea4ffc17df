// Creating an issue whose description is written in the user's editor.
#include "tui/actions/actions.hpp"
#include "tui/app/app.hpp"

namespace telmoro::tui {

Status run_create_issue_action(App&, const PendingAction::CreateIssue&) {
    return fail("Creating issues is not available yet");
}

}  // namespace telmoro::tui
