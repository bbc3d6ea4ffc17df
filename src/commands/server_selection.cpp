#include "commands/server_selection.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace telmoro::commands {
namespace {

std::string_view without_trailing_slashes(std::string_view url) {
    while (url.ends_with('/')) url.remove_suffix(1);
    return url;
}

}  // namespace

Result<ServerContext> resolve_server(const config::MultiConfig& config,
                                     const std::optional<std::string>& server,
                                     const std::optional<std::string>& grpc) {
    ServerContext ctx;
    if (!server) {
        auto active = config.active_server();
        if (!active) return fail(active.error());
        ctx.alias = std::move(active->first);
        ctx.entry = std::move(active->second);
    } else if (const auto it = config.servers.find(*server); it != config.servers.end()) {
        ctx.alias = it->first;
        ctx.entry = it->second.clone();
    } else if (server->starts_with("http://") || server->starts_with("https://")) {
        std::fputs("Warning: --server is a URL; consider using a server alias instead.\n", stderr);
        std::fflush(stderr);
        ctx.alias = config::derive_alias(*server);
        ctx.entry = config::ServerEntry{*server, "", ""};
        if (const auto same = config.servers.find(ctx.alias); same != config.servers.end())
            ctx.no_credentials =
                without_trailing_slashes(same->second.server_url) != without_trailing_slashes(*server);
    } else {
        return fail(fmt::format("Server '{}' not found in config. Run 'telmoro server add' to add it.", *server));
    }
    if (grpc) ctx.entry.grpc_url = *grpc;
    return ctx;
}

Result<std::optional<config::Credentials>> load_context_credentials(const ServerContext& ctx) {
    if (ctx.no_credentials) return std::optional<config::Credentials>{};
    return config::load_credentials(ctx.alias);
}

Result<config::Credentials> require_context_credentials(const ServerContext& ctx) {
    if (ctx.no_credentials && !ctx.alias.empty())
        return fail(fmt::format("Not logged in on server '{0}'. Run `telmoro login --server {0}` first.",
                                ctx.alias));
    return config::require_credentials(ctx.alias);
}

// Until the service client lands, no server can be reached.
Result<rpc::GrpcClient> connect_grpc_for_server(const config::ServerEntry&, const std::string&) {
    return fail("The service client is not available yet");
}

Result<rpc::GrpcClient> connect_grpc_for_server(const ServerContext& ctx) {
    return connect_grpc_for_server(ctx.entry, ctx.alias);
}

std::vector<issues::Issue> fetch_remote_issues(const config::MultiConfig& config,
                                               const std::optional<std::string>& server,
                                               const std::optional<std::string>& grpc) {
    (void)resolve_server(config, server, grpc);
    return {};
}

}  // namespace telmoro::commands
