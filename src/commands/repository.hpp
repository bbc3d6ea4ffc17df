// Entries of `init`, `migrate morsk` and `sync`: the repository commands.
#pragma once

#include "cli/cli.hpp"
#include "util/error.hpp"

namespace telmoro::commands {

Status run_init(const cli::InitArgs& args);
Status run_migrate_morsk();
Status run_sync(const cli::Commands::Sync& args);

}  // namespace telmoro::commands
