// `prime` and `onboard`: the built-in agent instruction texts.
#pragma once

#include "util/error.hpp"

namespace telmoro::commands {

Status run_prime();
Status run_onboard();

}  // namespace telmoro::commands
