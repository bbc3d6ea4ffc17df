// Not built yet: closing, reopening, deleting and superseding issues.
#include "commands/close_reopen.hpp"

namespace telmoro::issues::commands {

Status run_close(const cli::CloseArgs&) { return fail("`telmoro close` is not available yet"); }

Status run_reopen(const cli::Commands::Reopen&) {
    return fail("`telmoro reopen` is not available yet");
}

Status run_delete(const cli::Commands::Delete&) {
    return fail("`telmoro delete` is not available yet");
}

Status run_duplicate(const cli::Commands::Duplicate&) {
    return fail("`telmoro duplicate` is not available yet");
}

Status run_supersede(const cli::Commands::Supersede&) {
    return fail("`telmoro supersede` is not available yet");
}

}  // namespace telmoro::issues::commands
