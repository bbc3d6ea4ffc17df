// `login`, `logout` and the `server` commands.
#pragma once

#include "cli/cli.hpp"
#include "commands/env.hpp"
#include "util/error.hpp"

namespace telmoro::commands {

// `env.config` is changed in place by the handlers that change the configuration.
Status handle_login(Env& env, const cli::Commands::Login& args);
Status handle_logout(Env& env, const cli::Commands::Logout& args);

Status handle_server_list(Env& env);
Status handle_server_add(Env& env, const cli::ServerCommands::Add& args);
Status handle_server_remove(Env& env, const cli::ServerCommands::Remove& args);
Status handle_server_rename(Env& env, const cli::ServerCommands::Rename& args);
Status handle_server_use(Env& env, const cli::ServerCommands::Use& args);

}  // namespace telmoro::commands
