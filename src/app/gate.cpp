// Which commands run without configuration, and the no-server rule.
#include "app/gate.hpp"

#include "commands/completion_manpages.hpp"
#include "commands/config_commands.hpp"

namespace telmoro::app {
namespace {

// Returns the migrate subcommand group when the top-level command is `migrate`, else nullptr.
const cli::MigrateCommands* migrate_of(const cli::Commands& command) {
    const auto* m = std::get_if<cli::Commands::Migrate>(&command.value);
    return m == nullptr ? nullptr : &m->command;
}

// True only for `migrate config`; the other migrate subcommands go on to dispatch.
bool is_migrate_config(const cli::Commands& command) {
    const auto* m = migrate_of(command);
    return m != nullptr && std::holds_alternative<cli::MigrateCommands::Config>(m->value);
}

}  // namespace

// Must name the same commands as the early branches of pass_gate; otherwise dispatch receives a
// gate-only command and returns an InternalFailure.
bool runs_before_config(const cli::Commands& command) {
    return std::holds_alternative<cli::Commands::Completion>(command.value) ||
           std::holds_alternative<cli::Commands::Manpages>(command.value) ||
           is_migrate_config(command);
}

Result<std::optional<config::MultiConfig>> pass_gate(const cli::Commands& command) {
    Status early;
    // An early command runs here; on success the empty optional tells run to stop with status 0
    // without building an Env.
    if (const auto* c = std::get_if<cli::Commands::Completion>(&command.value)) {
        early = commands::run_completion(c->shell);
    } else if (const auto* m = std::get_if<cli::Commands::Manpages>(&command.value)) {
        early = commands::run_manpages(m->dir);
    } else if (is_migrate_config(command)) {
        early = commands::handle_migrate_config();
    } else {
        auto loaded = config::load_config();
        if (!loaded) return std::unexpected(std::move(loaded).error());
        // An empty server list fails every command except login, which the message names as the
        // way to add the first server.
        if (loaded->servers.empty() && !std::holds_alternative<cli::Commands::Login>(command.value))
            return fail(kNoServersMessage);
        return std::optional<config::MultiConfig>(std::move(*loaded));
    }
    if (!early) return std::unexpected(std::move(early).error());
    return std::optional<config::MultiConfig>();
}

}  // namespace telmoro::app
