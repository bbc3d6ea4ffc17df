// Not built yet: login, logout and the server commands.
#include "commands/login_server.hpp"

namespace telmoro::commands {

Status handle_login(Env&, const cli::Commands::Login&) {
    return fail("`telmoro login` is not available yet");
}

Status handle_logout(Env&, const cli::Commands::Logout&) {
    return fail("`telmoro logout` is not available yet");
}

Status handle_server_list(Env&) { return fail("`telmoro server list` is not available yet"); }

Status handle_server_add(Env&, const cli::ServerCommands::Add&) {
    return fail("`telmoro server add` is not available yet");
}

Status handle_server_remove(Env&, const cli::ServerCommands::Remove&) {
    return fail("`telmoro server remove` is not available yet");
}

Status handle_server_rename(Env&, const cli::ServerCommands::Rename&) {
    return fail("`telmoro server rename` is not available yet");
}

Status handle_server_use(Env&, const cli::ServerCommands::Use&) {
    return fail("`telmoro server use` is not available yet");
}

}  // namespace telmoro::commands
