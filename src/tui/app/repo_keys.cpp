// Keys of the Repo screen.
#include "tui/app/app.hpp"
#include "tui/app/key_match.hpp"

namespace telmoro::tui {

Result<bool> App::handle_repo_key(const term::KeyEvent& key) {
    if (!keys::is_back(key)) return false;
    if (!detail_focused) {
        leave_repo_view();
    } else if (repo_pane != RepoPane::Detail) {
        repo_pane = RepoPane::Detail;
        detail_scroll = 0;
        comment_cursor = 0;
    } else {
        detail_focused = false;
    }
    return false;
}

}  // namespace telmoro::tui
