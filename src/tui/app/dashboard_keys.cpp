// Keys of the Dashboard. Placeholder until they are built.
#include "tui/app/app.hpp"

namespace telmoro::tui {

Result<bool> App::handle_dashboard_key(const term::KeyEvent&) {
    return false;
}

}  // namespace telmoro::tui
