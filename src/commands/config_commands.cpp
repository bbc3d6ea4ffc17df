// `config` and `migrate config`.
#include "commands/config_commands.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "config/credentials.hpp"
#include "config/prompt.hpp"
#include "config/slug_cache.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/stdout.hpp"

namespace telmoro::commands {
namespace {

void out(std::string_view text) {
    util::write_stdout(text);
}

// Writes unbuffered and flushes, so status messages appear at once, even while standard output is
// still buffered.
void err(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Uses lstat, so a dangling symbolic link still counts as present.
bool file_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Lists each server as alias, a " *" mark for the active one, its URL and whether credentials are
// stored. A credential read error stops the listing after the lines already printed.
Status show_config(const config::MultiConfig& config) {
    out(fmt::format("Active server: {}\n", config.active.empty() ? "(none)" : config.active));
    out(fmt::format("Servers:       {}\n", config.servers.size()));
    for (const auto& [alias, entry] : config.servers) {
        auto creds = config::load_credentials(alias);
        if (!creds) return fail(creds.error());
        out(fmt::format("  {}{}: {} (logged in: {})\n", alias, alias == config.active ? " *" : "",
                        entry.server_url, creds->has_value() ? "yes" : "no"));
    }
    return {};
}

// The timeout is saved before the confirmation is printed, so the message appears only once the
// cache file has been written.
Status set_cache_timeout(std::uint64_t secs) {
    slug_cache::SlugCache cache = slug_cache::load_cache();
    cache.cache_timeout_secs = secs;
    TELMORO_TRY(slug_cache::save_cache(cache));
    err(fmt::format("Cache timeout set to {} seconds.\n", secs));
    return {};
}

Status clear_cache() {
    auto path = slug_cache::cache_path();
    if (!path) return fail(path.error());
    // A missing cache file counts as success, so clearing twice does no harm.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT) return fail(util::last_os_error());
    err("Slug cache cleared.\n");
    return {};
}

// With no URL given, prints web_url, falling back to server_url and then "(not set)". With a URL,
// sets web_url of the active server and saves the whole configuration.
Status issue_url(config::MultiConfig& config, const std::optional<std::string>& url) {
    auto active = config.active_server();
    if (!active) return fail(active.error());
    const config::ServerEntry& entry = active->second;
    if (!url) {
        const std::string& shown = !entry.web_url.empty()      ? entry.web_url
                                   : !entry.server_url.empty() ? entry.server_url
                                                               : std::string("(not set)");
        out(shown + "\n");
        return {};
    }
    config.get_server_mut(active->first)->web_url = *url;
    TELMORO_TRY(config::save_config(config));
    err(fmt::format("Issue URL set to: {}\n", *url));
    return {};
}

// Moves credentials.json and converts credentials.toml to the chosen alias.
Status migrate_legacy_credentials(const std::filesystem::path& dir, const std::string& alias) {
    auto target = config::credentials_path_for(alias);
    if (!target) return fail(target.error());

    const auto legacy_json = dir / "credentials.json";
    if (file_exists(legacy_json)) {
        if (::rename(legacy_json.c_str(), target->c_str()) != 0) return fail(util::last_os_error());
        // The old file may have been readable by others; tokens must not stay so.
        TELMORO_TRY(config::set_file_permissions(*target));
    }

    const auto legacy_toml = dir / "credentials.toml";
    if (file_exists(legacy_toml)) {
        auto text = util::read_file(legacy_toml);
        // A TOML file that cannot be read or parsed is left in place, and the migration still
        // reports success.
        if (!text) return {};
        auto creds = config::parse_credentials_toml(*text);
        if (!creds) return {};
        TELMORO_TRY(config::save_credentials(alias, *creds));
        // Deleted only after the save succeeded, so a failed save keeps the legacy file.
        if (::unlink(legacy_toml.c_str()) != 0) return fail(util::last_os_error());
    }
    return {};
}

}  // namespace

// Subcommands other than the cache timeout and cache clearing fall through to issue_url.
Status handle_config(Env& env, const std::optional<cli::ConfigCommands>& command) {
    if (!command) return show_config(env.config);
    return std::visit(
        [&](const auto& sub) -> Status {
            using T = std::decay_t<decltype(sub)>;
            if constexpr (std::is_same_v<T, cli::ConfigCommands::SetCacheTimeout>)
                return set_cache_timeout(sub.secs);
            else if constexpr (std::is_same_v<T, cli::ConfigCommands::ClearCache>)
                return clear_cache();
            else
                return issue_url(env.config, sub.url);
        },
        command->value);
}

// Order: load leniently, stop when no config exists or it is already v2, refuse a versioned legacy
// file, ask for an alias, save the new config, then move the credentials. The config is saved
// first, so a credential failure leaves the v2 file in place.
Status handle_migrate_config() {
    auto loaded = config::load_config_lenient();
    if (!loaded) return fail(loaded.error());
    if (std::holds_alternative<config::ConfigNotFound>(*loaded)) {
        err("No config file found. Run 'telmoro login' to set up.\n");
        return {};
    }
    if (std::holds_alternative<config::MultiConfig>(*loaded)) {
        err("Config is already v2. Nothing to migrate.\n");
        return {};
    }
    const auto& legacy = std::get<config::LegacyConfig>(*loaded);
    // A version-2 file with one bad server table reads as v1: migrating it
    // would replace every configured server.
    if (legacy.version && *legacy.version >= 2)
        return fail(fmt::format("config.toml is already version {}; fix or delete it instead of migrating.",
                                *legacy.version));

    const std::string suggestion = config::derive_alias(legacy.server_url);
    auto answer = auth::ask(fmt::format("Server alias [{}]: ", suggestion));
    if (!answer) return fail(answer.error());
    // An empty answer, such as pressing Enter alone, takes the alias derived from the legacy
    // server URL.
    const std::string alias = answer->empty() ? suggestion : *answer;
    TELMORO_TRY(config::check_alias(alias));

    config::MultiConfig migrated;
    migrated.version = 2;
    migrated.active = alias;
    // The entry is built positionally from server_url, grpc_url and web_url, in the field order of
    // ServerEntry.
    migrated.servers[alias] = config::ServerEntry{legacy.server_url, legacy.grpc_url, legacy.web_url};
    TELMORO_TRY(config::save_config(migrated));

    auto dir = config::config_dir();
    if (!dir) return fail(dir.error());
    TELMORO_TRY(migrate_legacy_credentials(*dir, alias));

    err("Migrated config to v2.\n");
    err(fmt::format("  Active server: {}\n", alias));
    // The migrated config holds exactly one server, so this prints a single line.
    for (const auto& [name, entry] : migrated.servers) err(fmt::format("  [{}] {}\n", name, entry.server_url));
    return {};
}

}  // namespace telmoro::commands
