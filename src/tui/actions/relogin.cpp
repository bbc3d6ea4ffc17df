// Logging in again to a listed server.
#include "config/config.hpp"
#include "tui/actions/actions.hpp"
#include "tui/actions/login_flow.hpp"
#include "tui/app/app.hpp"

namespace telmoro::tui {
namespace {

// The connected client's address, else the configured one, else nothing.
std::string server_url_of(const App& app, const std::string& alias) {
    if (const auto it = app.clients.find(alias); it != app.clients.end())
        return it->second.server_url;
    if (auto config = config::load_config()) {
        if (const auto it = config->servers.find(alias); it != config->servers.end())
            return it->second.server_url;
    }
    return {};
}

}  // namespace

Status run_relogin_action(App& app, const PendingAction::Relogin& action) {
    return run_login_flow(app, server_url_of(app, action.alias), action.alias);
}

}  // namespace telmoro::tui
