// Keys of the Dashboard.
#include "tui/app/app.hpp"
#include "tui/app/key_match.hpp"

namespace telmoro::tui {

// Only 'q' returns true and ends the interface; Up/Down and j/k move the cursor, which stays
// within the rows.
Result<bool> App::handle_dashboard_key(const term::KeyEvent& key) {
    using term::KeyCode;
    const char32_t ch = keys::char_of(key);
    if (keys::is_up(key)) {
        if (dashboard_cursor > 0) --dashboard_cursor;
    } else if (keys::is_down(key)) {
        if (dashboard_cursor + 1 < dashboard_repos.size()) ++dashboard_cursor;
    } else if (key.code == KeyCode::Enter) {
        // Enter on an empty list, or with the cursor past the last row, does nothing.
        if (dashboard_cursor >= dashboard_repos.size()) return false;
        // Copies: the loads rebuild the rows this would point into.
        std::string alias = dashboard_repos[dashboard_cursor].first;
        std::string slug = dashboard_repos[dashboard_cursor].second.slug;
        view = View{View::Repo{alias, slug}};
        load_issues(alias, slug);
        start_repo_subscription(alias, slug);
    } else if (ch == U'q') {
        return true;
    } else if (ch == U'r') {
        load_repos();
    } else if (ch == U'a') {
        // The Admin list is loaded on entry; the Servers screen is entered with no load.
        view = View{View::Admin{}};
        load_admin_repos();
    } else if (ch == U's') {
        view = View{View::Servers{}};
    } else if (ch == U'/') {
        // The search line opens empty.
        search_active = true;
        search_query.clear();
    }
    return false;
}

}  // namespace telmoro::tui
