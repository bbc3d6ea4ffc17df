// `show`: one issue from the merged local and server lists.
#pragma once

#include "cli/cli.hpp"
#include "commands/env.hpp"
#include "util/error.hpp"

namespace telmoro::issues::commands {

Status run_show(const telmoro::commands::Env& env, const cli::Commands::Show& args);

}  // namespace telmoro::issues::commands
