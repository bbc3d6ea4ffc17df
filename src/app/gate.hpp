// The configuration gate between parsing and dispatch.
#pragma once

#include <optional>

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "util/error.hpp"

namespace telmoro::app {

inline constexpr const char* kNoServersMessage =
    "No servers configured. Run `telmoro login --add <server-url>` to get started.";

// `completion`, `manpages` and `migrate config`: run before any configuration is read.
bool runs_before_config(const cli::Commands& command);

// Runs a command that needs no configuration (none: it succeeded), or loads
// config.toml and applies the no-server rule (the configuration for dispatch).
Result<std::optional<config::MultiConfig>> pass_gate(const cli::Commands& command);

}  // namespace telmoro::app
