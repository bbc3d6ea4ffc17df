// Not built yet: the repository commands.
#include "commands/repository.hpp"

namespace telmoro::commands {

Status run_init(const cli::InitArgs&) { return fail("`telmoro init` is not available yet"); }

Status run_migrate_morsk() { return fail("`telmoro migrate morsk` is not available yet"); }

Status run_sync(const cli::Commands::Sync&) { return fail("`telmoro sync` is not available yet"); }

}  // namespace telmoro::commands
