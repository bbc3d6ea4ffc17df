/*
 * Runs an interactive login on the plain terminal and turns its result into a connected server in
 * the App. run_login_flow asks for the method, logs in either through the browser or with
 * credentials over a temporary client, saves the result into the loaded config and reads the saved
 * entry back. From that entry it takes the gRPC and web addresses, then connects a client under
 * the alias. Every step returns early on failure, so the App changes only at the final
 * register_server call.
 */
#include "tui/actions/login_flow.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "config/browser_login.hpp"
#include "config/config.hpp"
#include "config/discovery.hpp"
#include "config/login.hpp"
#include "net/grpc_client.hpp"
#include "net/network.hpp"
#include "tui/app/app.hpp"

namespace telmoro::tui {
namespace {

void err(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

Result<std::string> discover(const std::string& server_url) {
    return refresh::discover_grpc_url(server_url, rpc::http_get);
}

Result<auth::LoginResult> log_in(auth::LoginMethod method, const std::string& server_url,
                                 const std::string& label) {
    // Browser login needs no gRPC address; credential login first discovers one and connects a
    // client under the alias "_temp" just for the login.
    if (method == auth::LoginMethod::Browser) return auth::login_browser(server_url, label);
    // Always discovered afresh, even when config.toml knows an address.
    auto grpc_url = discover(server_url);
    if (!grpc_url) return fail(grpc_url.error());
    auto client = rpc::GrpcClient::connect(*grpc_url, server_url, "_temp");
    if (!client) return fail(client.error());
    return auth::login_credentials(*client, std::optional<std::string_view>(label));
}

}  // namespace

Status run_login_flow(App& app, const std::string& server_url, const std::string& alias) {
    const std::string label = auth::default_label();
    err(fmt::format("\nLogging in to {} as '{}'...\n\n", server_url, alias));
    auto method = auth::prompt_login_method();
    if (!method) return fail(method.error());
    auto result = log_in(*method, server_url, label);
    if (!result) return fail(result.error());

    auto config = config::load_config();
    if (!config) return fail(config.error());
    TELMORO_TRY(auth::save_login_result(alias, server_url, *result, *config));
    // Read back from the config object save_login_result was given, so addresses stored in the
    // entry win: an empty grpc_url is discovered again, and an empty web_url falls back to
    // server_url.
    const config::ServerEntry* entry = config->get_server_mut(alias);
    if (entry == nullptr) return fail(fmt::format("Server '{}' not in config after save", alias));

    std::string grpc_url = entry->grpc_url;
    if (grpc_url.empty()) {
        auto discovered = discover(server_url);
        if (!discovered) return fail(discovered.error());
        grpc_url = std::move(*discovered);
    }
    const std::string web_url = entry->web_url.empty() ? server_url : entry->web_url;
    // A second connection, this time under the real alias; the temporary one used for credential
    // login is not reused.
    auto client = rpc::GrpcClient::connect(grpc_url, server_url, alias);
    if (!client) return fail(client.error());
    err("Login successful.\n");
    app.register_server(alias, std::move(*client), web_url);
    return {};
}

}  // namespace telmoro::tui
