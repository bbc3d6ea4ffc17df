// One handler per command.
#pragma once

#include <string>
#include <variant>

#include "cli/cli.hpp"
#include "commands/env.hpp"
#include "util/error.hpp"

namespace telmoro::app {

// A broken invariant: the process stops with status 101.
struct InternalFailure {
    std::string message;
};

using DispatchResult = std::variant<Status, InternalFailure>;

// Runs the command that passed the gate.
DispatchResult dispatch(commands::Env& env, const cli::Commands& command);

}  // namespace telmoro::app
