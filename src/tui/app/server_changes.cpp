/*
 * Carries out the Servers screen's make-active, log-out, rename and remove actions. Each one loads
 * config.toml, changes it or the credential files and slug cache as the action needs, then mirrors
 * the change in the App's per-alias maps (clients, web_urls, server_health, state_streams). Every
 * path ends by setting app.server_message to a success or a failure text. The disk writes are
 * ordered so that a failure partway through leaves config.toml and the credential files matching
 * each other. Slug cache save results are discarded.
 */
#include "tui/app/server_changes.hpp"

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/credentials.hpp"
#include "config/slug_cache.hpp"
#include "tui/app/app.hpp"

namespace telmoro::tui {
namespace {

// Re-keys an entry without rebuilding its value: the node is extracted, its key is changed and it
// is inserted again. A `from` that is not present does nothing.
template <class Map>
void move_key(Map& map, const std::string& from, const std::string& to) {
    auto node = map.extract(from);
    if (node.empty()) return;
    node.key() = to;
    map.insert(std::move(node));
}

}  // namespace

void make_server_active(App& app, const std::string& alias) {
    auto config = config::load_config();
    // saved starts as the load error, so a config that cannot be read is reported as an activation
    // failure carrying that error.
    Status saved = config ? Status{} : Status{std::unexpected(config.error())};
    if (config) {
        config->active = alias;
        saved = config::save_config(*config);
    }
    // A config that was not written must not be reported as the active one.
    app.server_message = saved ? fmt::format("Active server: {}", alias)
                               : fmt::format("Activate failed: {}", saved.error().message());
}

void log_out_server(App& app, const std::string& alias) {
    // The client stays while its tokens are still on disk.
    if (auto cleared = config::clear_credentials(alias); !cleared) {
        app.server_message = fmt::format("Logout failed: {}", cleared.error().message());
        return;
    }
    app.clients.erase(alias);
    app.web_urls.erase(alias);
    // The alias keeps its row on the Servers screen, because that list is built from
    // server_health, which still holds it, now in an error state.
    app.server_health[alias] = ServerHealth{ServerHealth::Error{"logged out"}};
    app.server_message = fmt::format("Logged out from '{}'.", alias);
}

void rename_server(App& app, const std::string& old_alias, const std::string& new_alias) {
    const auto refuse = [&](const Error& error) {
        app.server_message = fmt::format("Rename failed: {}", error.message());
    };
    auto config = config::load_config();
    // refuse returns void, so `return refuse(...)` sets the message and ends the rename.
    if (!config) return refuse(config.error());
    // Another server may be configured under that name without being listed.
    if (config->servers.contains(new_alias)) {
        app.server_message = fmt::format("Alias '{}' already exists.", new_alias);
        return;
    }
    // When the config rename fails, the credential file and the in-memory maps are still renamed,
    // but config.toml is not saved.
    const bool configured = config->rename_server(old_alias, new_alias).has_value();

    // The tokens move first and move back when config.toml cannot be saved,
    // so the entry and its credential file always agree.
    if (auto moved = config::rename_credentials_file(old_alias, new_alias); !moved)
        return refuse(moved.error());
    if (configured) {
        if (auto saved = config::save_config(*config); !saved) {
            (void)config::rename_credentials_file(new_alias, old_alias);
            return refuse(saved.error());
        }
    }

    // From here on, slug cache errors cannot stop the rename: load and rename run without checks,
    // and the save result is discarded.
    slug_cache::SlugCache cache = slug_cache::load_cache();
    cache.rename_alias(old_alias, new_alias);
    (void)slug_cache::save_cache(cache);

    move_key(app.clients, old_alias, new_alias);
    // The client object also holds its own alias, so it must follow the new key.
    if (auto it = app.clients.find(new_alias); it != app.clients.end())
        it->second.alias = new_alias;
    move_key(app.web_urls, old_alias, new_alias);
    move_key(app.server_health, old_alias, new_alias);
    // Moving the stream keeps the open subscription feeding the renamed server's rows.
    move_key(app.state_streams, old_alias, new_alias);
    app.server_message = fmt::format("Renamed '{}' → '{}'.", old_alias, new_alias);
}

void remove_server(App& app, const std::string& alias) {
    const auto refuse = [&](const Error& error) {
        app.server_message = fmt::format("Remove failed: {}", error.message());
    };
    auto config = config::load_config();
    if (!config) return refuse(config.error());
    config->servers.erase(alias);
    // A removed active server passes "active" to the first remaining entry of servers, or to an
    // empty string when none remain.
    if (config->active == alias)
        config->active = config->servers.empty() ? std::string() : config->servers.begin()->first;
    // config.toml first: a failed save must not leave a listed server without tokens.
    if (auto saved = config::save_config(*config); !saved) return refuse(saved.error());
    // Credentials are cleared only after the save succeeds. If clearing fails, the entry is
    // already gone from config.toml and the error is still reported.
    if (auto cleared = config::clear_credentials(alias); !cleared) return refuse(cleared.error());

    slug_cache::SlugCache cache = slug_cache::load_cache();
    cache.evict_alias(alias);
    (void)slug_cache::save_cache(cache);

    app.clients.erase(alias);
    app.web_urls.erase(alias);
    app.server_health.erase(alias);
    app.state_streams.erase(alias);
    // The cursor is pulled back onto the shorter list. For example, with 3 rows and the cursor on
    // row 2, removing a server leaves 2 rows and the cursor on row 1.
    if (app.server_cursor >= app.server_health.size())
        app.server_cursor = app.server_health.empty() ? 0 : app.server_health.size() - 1;
    app.server_message = fmt::format("Removed '{}'.", alias);
}

}  // namespace telmoro::tui
