// `close`, `reopen`, `delete`, `duplicate` and `supersede`.
#pragma once

#include "cli/cli.hpp"
#include "util/error.hpp"

namespace telmoro::issues::commands {

// run_close takes cli::CloseArgs, while the other four commands take their own cli::Commands
// member types as arguments.
Status run_close(const cli::CloseArgs& args);
Status run_reopen(const cli::Commands::Reopen& args);
Status run_delete(const cli::Commands::Delete& args);
Status run_duplicate(const cli::Commands::Duplicate& args);
Status run_supersede(const cli::Commands::Supersede& args);

}  // namespace telmoro::issues::commands
