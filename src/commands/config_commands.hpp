// `config` and `migrate config`.
#pragma once

#include <optional>

#include "cli/cli.hpp"
#include "commands/env.hpp"
#include "util/error.hpp"

namespace telmoro::commands {

// Without a subcommand: shows the configuration.
Status handle_config(Env& env, const std::optional<cli::ConfigCommands>& command);
// Run by the start-up gate before any configuration is loaded.
Status handle_migrate_config();

}  // namespace telmoro::commands
