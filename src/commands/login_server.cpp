// `login`, `logout` and the `server` commands.
#include "commands/login_server.hpp"

#include <cstdio>
#include <functional>

#include <fmt/format.h>

#include "commands/server_selection.hpp"
#include "config/browser_login.hpp"
#include "config/credentials.hpp"
#include "config/discovery.hpp"
#include "config/login.hpp"
#include "config/slug_cache.hpp"
#include "net/grpc_client.hpp"
#include "net/network.hpp"
#include "util/stdout.hpp"

namespace telmoro::commands {
namespace {

// Diagnostics and success messages go to stderr and are flushed at once, so they appear before any
// later prompt. The server table goes through out to stdout instead.
void err(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void out(std::string_view text) {
    util::write_stdout(text);
}

// An explicit --method string is parsed, and its parse error is passed on unchanged. Without one,
// the user is asked to pick a method interactively.
Result<auth::LoginMethod> choose_method(const std::optional<std::string>& method) {
    if (method) return auth::parse_login_method(*method);
    return auth::prompt_login_method();
}

// One login by the chosen method; `grpc_url` is used only by the credentials method.
Result<auth::LoginResult> run_login(auth::LoginMethod method, const std::string& server_url,
                                    const std::string& label, const std::function<Result<std::string>()>& grpc_url,
                                    const std::string& alias) {
    // The browser method returns here without calling grpc_url, so it needs neither discovery nor
    // a gRPC connection. The credentials method resolves the address only now, connects under the
    // given alias and logs in with the label.
    if (method == auth::LoginMethod::Browser) return auth::login_browser(server_url, label);
    auto address = grpc_url();
    if (!address) return fail(address.error());
    auto client = rpc::GrpcClient::connect(*address, server_url, alias);
    if (!client) return fail(client.error());
    return auth::login_credentials(*client, std::optional<std::string_view>(label));
}

Result<std::string> discover(const std::string& server_url) {
    return refresh::discover_grpc_url(server_url, rpc::http_get);
}

// The adding path shared by `login` and `server add`.
struct AddOptions {
    // This is offered as the default in the server-URL prompt. It is empty for `server add`; for
    // `login`, the root --server fills it.
    std::string default_url;
    std::optional<std::string> label;
    std::optional<std::string> method;
    std::optional<std::string> grpc;  // used instead of discovery when given
};

// The steps run in a fixed order: URL, label, method, then the login. The login runs under the
// placeholder alias "_temp" because the real alias is only asked for afterwards. Any failure
// before the save returns its error and nothing is saved. On success the chosen alias is returned.
Result<std::string> add_server(config::MultiConfig& config, const AddOptions& options) {
    auto url = auth::prompt_server_url(options.default_url);
    if (!url) return fail(url.error());
    const std::string label = options.label ? *options.label : auth::default_label();
    auto method = choose_method(options.method);
    if (!method) return fail(method.error());

    auto result = run_login(
        *method, *url, label,
        [&]() -> Result<std::string> { return options.grpc ? Result<std::string>(*options.grpc) : discover(*url); },
        "_temp");
    if (!result) return fail(result.error());

    // The alias is asked for only after a successful login. The existing aliases are handed to the
    // prompt.
    auto alias = auth::prompt_alias(*url, config.aliases());
    if (!alias) return fail(alias.error());
    TELMORO_TRY(auth::save_login_result(*alias, *url, *result, config));
    return *alias;
}

// This logs into an existing server again. The root --server must name an exact configured alias
// (no URL form, unlike resolve_server); otherwise the active server is used. The result is saved
// under that same alias, and the stored URL is offered as the prompt's default.
Status relogin(Env& env, const cli::Commands::Login& args) {
    std::string alias;
    config::ServerEntry entry;
    if (env.server) {
        const auto it = env.config.servers.find(*env.server);
        if (it == env.config.servers.end())
            return fail(fmt::format("Server '{}' not found. Use 'telmoro login --add' for a new server.",
                                    *env.server));
        alias = it->first;
        entry = it->second;
    } else {
        auto active = env.config.active_server();
        if (!active) return fail(active.error());
        alias = std::move(active->first);
        entry = std::move(active->second);
    }
    // The alias is checked before any prompt, so an alias that fails the check stops the command
    // before the user is asked anything.
    TELMORO_TRY(config::check_alias(alias));

    auto url = auth::prompt_server_url(entry.server_url);
    if (!url) return fail(url.error());
    const std::string label = args.label ? *args.label : auth::default_label();
    auto method = choose_method(args.method);
    if (!method) return fail(method.error());

    auto result = run_login(
        *method, *url, label,
        [&]() -> Result<std::string> {
            // The address is taken from the first source available: the root --grpc, then the
            // address stored in the entry, then discovery against the URL from the prompt.
            if (env.grpc) return *env.grpc;
            if (!entry.grpc_url.empty()) return entry.grpc_url;
            return discover(*url);
        },
        alias);
    if (!result) return fail(result.error());
    TELMORO_TRY(auth::save_login_result(alias, *url, *result, env.config));
    err(fmt::format("Login successful. Credentials saved for '{}'.\n", alias));
    return {};
}

// Each column is padded to a fixed width (2, 15, 40, 8). Longer values are not cut, so they push
// the later columns to the right.
std::string row(std::string_view marker, std::string_view alias, std::string_view url, std::string_view status) {
    return fmt::format("{:<2} {:<15} {:<40} {:<8}\n", marker, alias, url, status);
}

}  // namespace

Status handle_login(Env& env, const cli::Commands::Login& args) {
    // Without --add, and with at least one configured server, this logs in again. With --add, or
    // when nothing is configured, it adds a server, using the root --server as the default URL and
    // the root --grpc instead of discovery.
    if (!args.add && !env.config.servers.empty()) return relogin(env, args);
    auto alias = add_server(env.config, {env.server.value_or(""), args.label, args.method, env.grpc});
    if (!alias) return fail(alias.error());
    err(fmt::format("Login successful. Server '{}' added and set as active.\n", *alias));
    return {};
}

Status handle_logout(Env& env, const cli::Commands::Logout& args) {
    // Only an explicitly given alias is validated; the active alias is used as stored. Only the
    // credentials are cleared, and the server entry stays in the config.
    if (args.server) TELMORO_TRY(config::check_alias(*args.server));
    const std::string alias = args.server ? *args.server : env.config.active;
    if (alias.empty()) return fail("No active server. Specify --server <alias>.");
    TELMORO_TRY(config::clear_credentials(alias));
    err(fmt::format("Logged out from '{}'. Credentials removed.\n", alias));
    return {};
}

// Every server with credentials is probed by connecting and listing its repositories, so the
// listing can be slow and may save a discovered gRPC address to the config. An unreadable
// credentials file aborts the whole list after the rows already printed.
Status handle_server_list(Env& env) {
    out(row("", "ALIAS", "URL", "STATUS"));
    out(std::string(70, '-') + "\n");
    for (const auto& [alias, entry] : env.config.servers) {
        auto creds = config::load_credentials(alias);
        if (!creds) return fail(creds.error());
        std::string status;
        if (!*creds) {
            status = "no creds";
        } else {
            // The list is only a probe of the server and the credentials.
            auto client = connect_grpc_for_server(entry, alias);
            if (!client) {
                status = "fail: " + client.error().message();
            } else if (auto repos = client->list_repos(); !repos) {
                status = "fail: " + repos.error().message();
            } else {
                status = "ok";
            }
        }
        // The active server's row is marked with "*".
        out(row(alias == env.config.active ? "*" : " ", alias, entry.server_url, status));
    }
    return {};
}

// Unlike `login`, no default URL and no --grpc are passed here, so the gRPC address is always
// discovered.
Status handle_server_add(Env& env, const cli::ServerCommands::Add& args) {
    auto alias = add_server(env.config, {"", args.label, args.method, std::nullopt});
    if (!alias) return fail(alias.error());
    err(fmt::format("Server '{}' added and set as active.\n", *alias));
    return {};
}

// The entry is erased in memory first, then its credentials are cleared. If clearing fails, the
// function returns before save_config, so the config file still lists the server.
Status handle_server_remove(Env& env, const cli::ServerCommands::Remove& args) {
    const auto it = env.config.servers.find(args.alias);
    if (it == env.config.servers.end()) return fail(fmt::format("Server '{}' not found.", args.alias));
    env.config.servers.erase(it);
    TELMORO_TRY(config::clear_credentials(args.alias));

    slug_cache::SlugCache cache = slug_cache::load_cache();
    cache.evict_alias(args.alias);
    (void)slug_cache::save_cache(cache);  // the cache is best effort

    // A removed active server is replaced by the first remaining alias in the map's order, or by
    // the empty string when none is left.
    if (env.config.active == args.alias)
        env.config.active = env.config.servers.empty() ? std::string() : env.config.servers.begin()->first;
    TELMORO_TRY(config::save_config(env.config));
    err(fmt::format("Server '{}' removed.\n", args.alias));
    return {};
}

// Renaming an alias to itself passes both existence checks. The config is saved last, so a failed
// rename of the credentials file returns before anything is written to config.toml.
Status handle_server_rename(Env& env, const cli::ServerCommands::Rename& args) {
    const std::string& old_alias = args.old;
    const std::string& new_alias = args.new_;
    if (!env.config.servers.contains(old_alias)) return fail(fmt::format("Server '{}' not found", old_alias));
    if (new_alias != old_alias && env.config.servers.contains(new_alias))
        return fail(fmt::format("Alias '{}' already exists.", new_alias));
    TELMORO_TRY(config::check_alias(new_alias));

    TELMORO_TRY(env.config.rename_server(old_alias, new_alias));
    TELMORO_TRY(config::rename_credentials_file(old_alias, new_alias));

    // The slug cache follows the new alias. As in remove, a failure to save the cache is ignored.
    slug_cache::SlugCache cache = slug_cache::load_cache();
    cache.rename_alias(old_alias, new_alias);
    (void)slug_cache::save_cache(cache);

    TELMORO_TRY(config::save_config(env.config));
    err(fmt::format("Server '{}' renamed to '{}'.\n", old_alias, new_alias));
    return {};
}

Status handle_server_use(Env& env, const cli::ServerCommands::Use& args) {
    if (!env.config.servers.contains(args.alias)) return fail(fmt::format("Server '{}' not found.", args.alias));
    // Only an alias that already exists in the config can become the active server.
    env.config.active = args.alias;
    TELMORO_TRY(config::save_config(env.config));
    err(fmt::format("Active server set to '{}'.\n", args.alias));
    return {};
}

}  // namespace telmoro::commands
