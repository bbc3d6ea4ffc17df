// The issues the read commands work on: the server's merged under the local file's.
#pragma once

#include <vector>

#include "commands/env.hpp"
#include "issues/issue.hpp"
#include "util/error.hpp"

namespace telmoro::issues::commands {

// The server's issues of this repository (none when the server cannot be
// used) merged under the local issue file's: every local issue in file order,
// then each server issue the file lacks. The server is asked first; only the
// local steps can fail.
Result<std::vector<Issue>> read_merged_issues(const telmoro::commands::Env& env);

}  // namespace telmoro::issues::commands
