// Not built yet: listing, ready work and search.
#include "commands/list.hpp"

namespace telmoro::issues::commands {

Status run_list(const telmoro::commands::Env&, const cli::ListArgs&) {
    return fail("`telmoro list` is not available yet");
}

Status run_ready(const telmoro::commands::Env&, const cli::ReadyArgs&) {
    return fail("`telmoro ready` is not available yet");
}

Status run_search(const telmoro::commands::Env&, const cli::SearchArgs&) {
    return fail("`telmoro search` is not available yet");
}

}  // namespace telmoro::issues::commands
