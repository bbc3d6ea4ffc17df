// Loads from the servers and the live subscriptions that keep the screens current.
// Placeholder until the loads and streams are built.
#include "tui/app/app.hpp"

namespace telmoro::tui {

void App::load_repos() {}
void App::load_issues(const std::string&, const std::string&) {}
void App::load_admin_repos() {}
void App::start_dashboard_subscription() {}
void App::start_repo_subscription(const std::string&, const std::string&) {}
void App::tick() {}
void App::tick_repo_state() {}
void App::tick_repo_issues() {}
void App::reconnect_repo(const std::string&, const std::string&) {}
bool App::is_auth_error(const Error&) {
    return false;
}
void App::check_auth_error(const std::string&, const Error&) {}

}  // namespace telmoro::tui
