// Not built yet: creating and updating issues.
#include "commands/create_update.hpp"

namespace telmoro::issues::commands {

Status run_create(const cli::Commands::Create&) {
    return fail("`telmoro create` is not available yet");
}

Status run_update(const cli::UpdateArgs&) { return fail("`telmoro update` is not available yet"); }

}  // namespace telmoro::issues::commands
