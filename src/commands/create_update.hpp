// `create` and `update`.
#pragma once

#include "cli/cli.hpp"
#include "util/error.hpp"

namespace telmoro::issues::commands {

Status run_create(const cli::Commands::Create& args);
Status run_update(const cli::UpdateArgs& args);

}  // namespace telmoro::issues::commands
