// Keys of the Admin screen.
#include "tui/app/app.hpp"
#include "tui/app/key_match.hpp"

namespace telmoro::tui {

Result<bool> App::handle_admin_key(const term::KeyEvent& key) {
    if (keys::is_up(key)) {
        if (admin_cursor > 0) --admin_cursor;
        admin_message.reset();
    } else if (keys::is_down(key)) {
        if (admin_cursor + 1 < admin_repos.size()) ++admin_cursor;
        admin_message.reset();
    } else if (keys::is_back(key)) {
        view = View{View::Dashboard{}};
        admin_repos.clear();
        admin_message.reset();
        load_repos();
        start_dashboard_subscription();
    }
    return false;
}

}  // namespace telmoro::tui
