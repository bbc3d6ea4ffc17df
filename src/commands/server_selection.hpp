// Which server a command talks to, connecting to it, and the server's issues for the read commands.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "config/credentials.hpp"
#include "issues/issue.hpp"
#include "net/grpc_client.hpp"
#include "util/error.hpp"

namespace telmoro::commands {

struct ServerContext {
    std::string alias;
    config::ServerEntry entry;  // a copy, with the root --grpc applied
    // A --server URL whose derived alias belongs to a server with another
    // address: that server's tokens must never be used for this one.
    bool no_credentials = false;
};

// The root --server (an alias, else an http(s) URL with a warning) or the
// active server; --grpc replaces the entry's gRPC address.
Result<ServerContext> resolve_server(const config::MultiConfig& config,
                                     const std::optional<std::string>& server,
                                     const std::optional<std::string>& grpc);

// The context's credentials; none for a context marked no_credentials.
Result<std::optional<config::Credentials>> load_context_credentials(const ServerContext& ctx);
// The same with require_credentials' messages.
Result<config::Credentials> require_context_credentials(const ServerContext& ctx);

// Connects to the entry's gRPC address, discovering it first (and saving it
// into config.toml when `alias` is configured) when the entry has none.
Result<rpc::GrpcClient> connect_grpc_for_server(const config::ServerEntry& entry,
                                                const std::string& alias);
Result<rpc::GrpcClient> connect_grpc_for_server(
    const ServerContext& ctx,
    std::chrono::milliseconds ready_within = rpc::GrpcClient::kReadyLimit);

// How long the read commands wait for a server's connection before showing
// the local issues alone.
inline constexpr std::chrono::milliseconds kRemoteMergeReadyLimit{3'000};

// The server's issues of the current repository; empty, without a word, on
// any failure (only resolve_server's URL warning may be printed).
std::vector<issues::Issue> fetch_remote_issues(const config::MultiConfig& config,
                                               const std::optional<std::string>& server,
                                               const std::optional<std::string>& grpc);

}  // namespace telmoro::commands
