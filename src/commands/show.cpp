// Not built yet: showing an issue.
#include "commands/show.hpp"

namespace telmoro::issues::commands {

Status run_show(const telmoro::commands::Env&, const cli::Commands::Show&) {
    return fail("`telmoro show` is not available yet");
}

}  // namespace telmoro::issues::commands
