// Construction and the read-only accessors of the interface state.
#include "tui/app/app.hpp"

namespace telmoro::tui {

App::App(std::map<std::string, rpc::GrpcClient> clients_in,
         std::map<std::string, std::string> web_urls_in,
         std::optional<local_issues::TelmoroContext> local_context_in)
    : clients(std::move(clients_in)),
      web_urls(std::move(web_urls_in)),
      local_context(std::move(local_context_in)) {
    // Each client gets a default health entry, so the Servers list, which is built from
    // server_health, starts with one row per client.
    for (const auto& [alias, client] : clients) server_health[alias] = ServerHealth{};
    show_server_column = clients.size() >= 2;
}

// filtered holds indices into issues. Both the cursor and the index are bounds-checked, and
// nullptr is returned when either is out of range.
const rpc::IssueSummary* App::selected_issue() const {
    if (issue_cursor >= filtered.size()) return nullptr;
    const std::size_t index = filtered[issue_cursor];
    return index < issues.size() ? &issues[index] : nullptr;
}

std::vector<std::string> App::server_aliases() const {
    std::vector<std::string> aliases;
    aliases.reserve(server_health.size());
    for (const auto& [alias, health] : server_health) aliases.push_back(alias);
    return aliases;
}

std::optional<std::string> App::selected_server_alias() const {
    if (server_cursor >= server_health.size()) return std::nullopt;
    // server_cursor counts through server_health in its iteration order, the same order
    // server_aliases returns.
    return std::next(server_health.begin(), static_cast<std::ptrdiff_t>(server_cursor))->first;
}

std::optional<std::string> App::first_client_alias() const {
    if (clients.empty()) return std::nullopt;
    return clients.begin()->first;
}

// Collects only AuthExpired entries, each paired with its stored message.
std::vector<std::pair<std::string, std::string>> App::auth_failed_servers() const {
    std::vector<std::pair<std::string, std::string>> failed;
    for (const auto& [alias, health] : server_health) {
        if (const auto* expired = std::get_if<ServerHealth::AuthExpired>(&health.value)) {
            failed.emplace_back(alias, expired->message);
        }
    }
    return failed;
}

void App::set_status(std::string text) {
    // The message is stamped with monotonic time.
    status_message = StatusMessage{std::move(text), util::MonotonicClock::now()};
}

}  // namespace telmoro::tui
