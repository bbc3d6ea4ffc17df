// `repos`, `admin` and `tui`: the commands that need a connected server.
#pragma once

#include "cli/cli.hpp"
#include "commands/env.hpp"
#include "util/error.hpp"

namespace telmoro::commands {

Status handle_repos(const Env& env);
Status handle_tui(const Env& env);
Status handle_admin(const Env& env, const cli::AdminCommands& command);

}  // namespace telmoro::commands
