// A logged-in server entering the interface, probed with one repository listing.
#include <fmt/format.h>

#include "tui/app/app.hpp"

namespace telmoro::tui {

// Adds or replaces the alias's client and web address. Its health starts Pending, and a single
// list_repos call then sets it Ok or Error with the call's message. The server column is shown
// once two or more clients exist.
void App::register_server(const std::string& alias, rpc::GrpcClient client,
                          const std::string& web_url) {
    web_urls[alias] = web_url;
    server_health[alias] = ServerHealth{};
    clients.insert_or_assign(alias, std::move(client));
    show_server_column = clients.size() >= 2;

    if (auto probe = clients.at(alias).list_repos(); !probe) {
        server_health[alias] = ServerHealth{ServerHealth::Error{probe.error().message()}};
        server_message = fmt::format("Server '{}' added but probe failed.", alias);
    } else {
        server_health[alias] = ServerHealth{ServerHealth::Ok{}};
        server_message = fmt::format("Server '{}' connected.", alias);
    }
}

}  // namespace telmoro::tui
