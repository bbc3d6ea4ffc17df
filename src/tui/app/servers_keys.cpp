// Keys of the Servers screen and its dialogs. Placeholder until they are built.
#include "tui/app/app.hpp"

namespace telmoro::tui {

Result<bool> App::handle_servers_key(const term::KeyEvent&) {
    return false;
}

}  // namespace telmoro::tui
