// `list`, `ready` and `search` over the merged local and server lists.
#pragma once

#include "cli/cli.hpp"
#include "commands/env.hpp"
#include "util/error.hpp"

namespace telmoro::issues::commands {

Status run_list(const telmoro::commands::Env& env, const cli::ListArgs& args);
Status run_ready(const telmoro::commands::Env& env, const cli::ReadyArgs& args);
Status run_search(const telmoro::commands::Env& env, const cli::SearchArgs& args);

}  // namespace telmoro::issues::commands
