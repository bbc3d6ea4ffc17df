// Not built yet: the configuration commands.
#include "commands/config_commands.hpp"

namespace telmoro::commands {

Status handle_config(Env&, const std::optional<cli::ConfigCommands>&) {
    return fail("`telmoro config` is not available yet");
}

Status handle_migrate_config() { return fail("`telmoro migrate config` is not available yet"); }

}  // namespace telmoro::commands
