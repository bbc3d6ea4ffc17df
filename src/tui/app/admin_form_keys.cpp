// Keys of the add/edit repository form. Placeholder until they are built.
#include "tui/app/app.hpp"

namespace telmoro::tui {

Result<bool> App::handle_admin_form_key(const term::KeyEvent&) {
    return false;
}

}  // namespace telmoro::tui
