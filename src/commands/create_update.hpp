// `create` and `update`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "util/error.hpp"

namespace telmoro::issues::commands {

Status run_create(const cli::Commands::Create& args);
Status run_update(const cli::UpdateArgs& args);

// A comma-separated option value: pieces trimmed, empty ones dropped,
// order and repetitions kept.
std::vector<std::string> split_list(std::string_view text);

}  // namespace telmoro::issues::commands
