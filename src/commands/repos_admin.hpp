// `repos`, `admin` and `tui`: the commands that need a connected server.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "cli/cli.hpp"
#include "commands/env.hpp"
#include "issues/repo_detection.hpp"
#include "net/grpc_client.hpp"
#include "util/error.hpp"

namespace telmoro::commands {

Status handle_repos(const Env& env);
// The full-screen interface's entry, handed in by the caller: the interface
// library builds on this one, not the other way round.
using TuiEntry = Status (*)(std::optional<local_issues::TelmoroContext> local_context,
                            std::map<std::string, rpc::GrpcClient> clients,
                            std::map<std::string, std::string> web_urls);

// Checks the chosen server's credentials, connects every configured server
// that has credentials and runs the interface with them.
Status handle_tui(const Env& env, TuiEntry run_interface);
Status handle_admin(const Env& env, const cli::AdminCommands& command);

}  // namespace telmoro::commands
