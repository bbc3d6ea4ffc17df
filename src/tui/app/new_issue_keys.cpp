// Keys of the new-issue form. Placeholder until they are built.
#include "tui/app/app.hpp"

namespace telmoro::tui {

Result<bool> App::handle_new_issue_key(const term::KeyEvent&) {
    return false;
}

}  // namespace telmoro::tui
