// Leaving the Repo screen for the Dashboard.
#include "tui/app/app.hpp"

namespace telmoro::tui {

void App::leave_repo_view() {
    view = View{View::Dashboard{}};
    issues.clear();
    filtered.clear();
    search_query.clear();
    status_filter = StatusFilter::Open;
    filter_popup_open = false;
    detail_focused = false;
    detail_scroll = 0;
    // Dropping the stream cancels the subscription.
    issue_stream.reset();
    start_dashboard_subscription();
}

}  // namespace telmoro::tui
