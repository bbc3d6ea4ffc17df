// Slow inputs of the writing commands, read before the issue file is locked.
#pragma once

#include <optional>
#include <string>

#include "cli/cli.hpp"
#include "issues/user_input.hpp"
#include "util/error.hpp"

namespace telmoro::issues::commands {

// A "-"/"@file" option resolved ahead of the lock, so a command waiting on a
// pipe never holds up other writers. Its error is kept and reported at the
// step where the command uses the text, so errors keep their usual order.
using PendingText = std::optional<Result<std::string>>;

inline PendingText read_pending(const cli::OptText& value) {
    if (!value) return std::nullopt;
    return read_text_input(*value);
}

}  // namespace telmoro::issues::commands
