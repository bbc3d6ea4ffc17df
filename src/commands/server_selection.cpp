/*
 * Decides which server a command talks to and opens a gRPC client to it. resolve_server turns the
 * root --server and --grpc options into a ServerContext holding its own copy of an entry. The
 * credential helpers and connect_grpc_for_server then work from that context. connect_entry
 * discovers a missing gRPC address over HTTP and may write it back to the config file.
 * fetch_remote_issues chains these steps and turns any failure into an empty list.
 */
#include "commands/server_selection.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "config/discovery.hpp"
#include "issues/repo_detection.hpp"
#include "net/issue_from_proto.hpp"
#include "net/network.hpp"

namespace telmoro::commands {
namespace {

std::string_view without_trailing_slashes(std::string_view url) {
    while (url.ends_with('/')) url.remove_suffix(1);
    return url;
}

// Discovery fills an entry without a gRPC address; it is saved only for a
// configured alias (and never for a context without credentials).
Result<rpc::GrpcClient> connect_entry(const config::ServerEntry& entry, const std::string& alias,
                                      const std::string& client_alias, bool save_discovered,
                                      std::chrono::milliseconds ready_within) {
    // An entry with neither address means no login happened. Before saving, the config is reloaded
    // from disk so only this entry's grpc_url changes. An alias missing from the file saves
    // nothing.
    std::string grpc_url = entry.grpc_url;
    if (grpc_url.empty()) {
        if (entry.server_url.empty()) return fail("Not logged in. Run `telmoro login` first.");
        auto found = refresh::discover_grpc_url(entry.server_url, rpc::http_get);
        if (!found) return fail(found.error());
        grpc_url = std::move(*found);
        if (save_discovered) {
            auto fresh = config::load_config();
            if (!fresh) return fail(fresh.error());
            if (config::ServerEntry* stored = fresh->get_server_mut(alias)) {
                stored->grpc_url = grpc_url;
                TELMORO_TRY(config::save_config(*fresh));
            }
        }
    }
    return rpc::GrpcClient::connect(grpc_url, entry.server_url, client_alias, ready_within);
}

}  // namespace

// An exact configured alias wins, even one that looks like a URL. An http(s) URL gets a derived
// alias and an entry with only the URL set. Any other value fails.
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
        // no_credentials is set only when the derived alias exists and its stored URL differs,
        // ignoring trailing slashes. With the same URL, that server's credentials are used.
        if (const auto same = config.servers.find(ctx.alias); same != config.servers.end())
            ctx.no_credentials =
                without_trailing_slashes(same->second.server_url) != without_trailing_slashes(*server);
    } else {
        return fail(fmt::format("Server '{}' not found in config. Run 'telmoro server add' to add it.", *server));
    }
    // --grpc overrides the address in every branch, including the active server.
    if (grpc) ctx.entry.grpc_url = *grpc;
    return ctx;
}

Result<std::optional<config::Credentials>> load_context_credentials(const ServerContext& ctx) {
    // This is an empty optional, not an error, so callers treat it as "not logged in".
    if (ctx.no_credentials) return std::optional<config::Credentials>{};
    return config::load_credentials(ctx.alias);
}

Result<config::Credentials> require_context_credentials(const ServerContext& ctx) {
    if (ctx.no_credentials && !ctx.alias.empty())
        return fail(fmt::format("Not logged in on server '{0}'. Run `telmoro login --server {0}` first.",
                                ctx.alias));
    return config::require_credentials(ctx.alias);
}

Result<rpc::GrpcClient> connect_grpc_for_server(const config::ServerEntry& entry, const std::string& alias) {
    return connect_entry(entry, alias, alias, true, rpc::GrpcClient::kReadyLimit);
}

Result<rpc::GrpcClient> connect_grpc_for_server(const ServerContext& ctx,
                                                std::chrono::milliseconds ready_within) {
    if (!ctx.no_credentials)
        return connect_entry(ctx.entry, ctx.alias, ctx.alias, true, ready_within);
    // The client reads its credential file by alias; this one names none, so
    // another server's tokens are never sent (or refreshed) here.
    return connect_entry(ctx.entry, ctx.alias, ctx.alias + "/", false, ready_within);
}

std::vector<issues::Issue> fetch_remote_issues(const config::MultiConfig& config,
                                               const std::optional<std::string>& server,
                                               const std::optional<std::string>& grpc) {
    // An empty list is returned, without a message, when there is no context, when the credentials
    // are missing or unreadable, when no connection is made within kRemoteMergeReadyLimit, when no
    // repository slug is detected, or when the listing fails.
    auto ctx = resolve_server(config, server, grpc);
    if (!ctx) return {};
    auto creds = load_context_credentials(*ctx);
    if (!creds || !*creds) return {};
    // The local issues are shown either way: a server that is slow to answer
    // counts as one that cannot be reached.
    auto client = connect_grpc_for_server(*ctx, kRemoteMergeReadyLimit);
    if (!client) return {};
    const auto repo = local_issues::detect_telmoro_repo();
    if (!repo || !repo->repo_slug) return {};
    auto summaries = client->list_issues(*repo->repo_slug);
    if (!summaries) return {};
    std::vector<issues::Issue> out;
    out.reserve(summaries->size());
    for (const auto& summary : *summaries) out.push_back(issues::issue_from_proto(summary));
    return out;
}

}  // namespace telmoro::commands
