// Keys of the Servers screen and its dialogs.
#include "tui/app/app.hpp"
#include "tui/app/key_match.hpp"

namespace telmoro::tui {

Result<bool> App::handle_servers_key(const term::KeyEvent& key) {
    if (keys::is_up(key)) {
        if (server_cursor > 0) --server_cursor;
        server_message.reset();
    } else if (keys::is_down(key)) {
        if (server_cursor + 1 < server_health.size()) ++server_cursor;
        server_message.reset();
    } else if (keys::is_back(key)) {
        server_message.reset();
        view = View{View::Dashboard{}};
        show_server_column = clients.size() >= 2;
        load_repos();
        start_dashboard_subscription();
    }
    return false;
}

}  // namespace telmoro::tui
