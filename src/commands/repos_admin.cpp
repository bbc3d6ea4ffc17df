// Not built yet: repository listing, the terminal interface and administration.
#include "commands/repos_admin.hpp"

namespace telmoro::commands {

Status handle_repos(const Env&) { return fail("`telmoro repos` is not available yet"); }

Status handle_tui(const Env&) { return fail("`telmoro tui` is not available yet"); }

Status handle_admin(const Env&, const cli::AdminCommands&) {
    return fail("`telmoro admin` is not available yet");
}

}  // namespace telmoro::commands
