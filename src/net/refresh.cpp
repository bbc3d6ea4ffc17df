/*
 * Keeps the stored tokens of a server alias usable. refresh_if_needed loads the credentials and
 * returns them unchanged while more than the margin is left. Otherwise it takes an exclusive file
 * lock, reloads, and renews through refresh_tokens only if they are still due. refresh_tokens
 * finds the gRPC address, discovering and saving it when the entry has none, calls Refresh on a
 * connection of its own, and saves the reply as the new credentials. refresh_failure turns a
 * failed call's text into the message shown to the user. The lock file, the credentials file and
 * the config file are state shared with other processes.
 */
#include "net/refresh.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>

#include <cerrno>

#include "config/discovery.hpp"
#include "config/login.hpp"
#include "net/grpc_client.hpp"
#include "util/os_error.hpp"
#include "util/time.hpp"
#include "util/unique_fd.hpp"

namespace telmoro::refresh {
namespace {

Error not_logged_in(std::string_view alias) {
    return Error(fmt::format(
        "Not logged in on server '{0}'. Run `telmoro login --server {0}` first.", alias));
}

// load_credentials can fail in two ways. An outer failure, such as a read or parse error, is
// passed through as it is. An inner empty value means nothing is saved for the alias, and it
// becomes the not-logged-in error.
Result<config::Credentials> load_required(std::string_view alias) {
    auto creds = config::load_credentials(alias);
    if (!creds) return fail(creds.error());
    if (!*creds) return fail(not_logged_in(alias));
    return **creds;
}

// Held while a renewal runs; other processes renewing the same alias wait.
Result<util::UniqueFd> lock_refresh(std::string_view alias) {
    // The lock file is created with mode 0600 when it is missing. O_NOFOLLOW makes the open fail
    // when the path is a symbolic link. The lock lasts as long as the returned descriptor stays
    // open.
    auto path = config::credentials_lock_path_for(alias);
    if (!path) return fail(path.error());
    util::UniqueFd fd(::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return fail(util::last_os_error());
    // flock blocks until no other holder remains. A signal (EINTR) only restarts the wait; any
    // other errno is returned as the failure.
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return fail(util::last_os_error());
    }
    return fd;
}

// A grpc_url already set on the entry wins. Otherwise the address is discovered from server_url
// with an HTTP GET and written into a freshly loaded config, so the next lookup takes the first
// branch. If the alias is not in the stored config, the discovered URL is still returned but not
// saved.
Result<std::string> choose_grpc_url(std::string_view alias, const config::ServerEntry& entry) {
    if (!entry.grpc_url.empty()) return entry.grpc_url;
    if (entry.server_url.empty())
        return fail(fmt::format(
            "No server URL configured for '{0}'. Run `telmoro login --server {0}`.", alias));
    auto found = discover_grpc_url(entry.server_url, rpc::http_get);
    if (!found) return fail(found.error());
    auto config = config::load_config();
    if (!config) return fail(config.error());
    if (auto* stored = config->get_server_mut(std::string(alias))) {
        stored->grpc_url = *found;
        TELMORO_TRY(config::save_config(*config));
    }
    return *found;
}

}  // namespace

// Due when expires_at <= now + 60. With now = 1000, expires_at 1060 is due, while 1061 is not.
bool tokens_due(const config::Credentials& creds, std::int64_t now) {
    // now + margin cannot overflow for any real clock; expires_at comes from a file.
    return !(creds.expires_at > now + kRefreshMarginSeconds);
}

// The substring checks run in order. Text containing both "revoked" and "UNAUTHENTICATED" is
// reported as revoked. The sessions hint is added only when the config loads and lists the alias;
// otherwise it is left out without an error. Any other text is quoted verbatim.
Error refresh_failure(std::string_view alias, std::string_view text) {
    const auto has = [text](std::string_view s) { return text.find(s) != std::string_view::npos; };
    if (has("reuse") || has("revoked")) {
        return Error(
            fmt::format("Session revoked on server '{0}' (token reuse detected).\nRun `telmoro "
                        "login --server {0}` to "
                        "re-authenticate.",
                        alias));
    }
    if (has("UNAUTHENTICATED") || has("Unauthenticated")) {
        std::string hint;
        if (auto config = config::load_config()) {
            if (const auto it = config->servers.find(std::string(alias));
                it != config->servers.end())
                hint = fmt::format("\n  Check your API sessions at {}/settings/sessions",
                                   it->second.server_url);
        }
        return Error(
            fmt::format("Session expired on server '{0}'.{1}\nRun `telmoro login --server {0}` to "
                        "re-authenticate.",
                        alias, hint));
    }
    return Error(fmt::format("Token refresh failed on server '{}': {}", alias, text));
}

Result<config::Credentials> refresh_tokens(std::string_view alias, const config::ServerEntry& entry,
                                           const config::Credentials& creds) {
    // This may write the config, when the address has to be discovered.
    auto address = choose_grpc_url(alias, entry);
    if (!address) return fail(address.error());
    // A connection of its own, closed when this returns.
    auto client = rpc::GrpcClient::connect(*address, entry.server_url, alias);
    if (!client) return fail(client.error());
    auto reply = client->refresh(creds.refresh_token);
    if (!reply) return fail(refresh_failure(alias, reply.error().message()));
    // Every field set here comes from the reply. expires_in is relative, so it is turned into an
    // absolute expires_at.
    config::Credentials renewed;
    renewed.access_token = reply->access_token;
    renewed.refresh_token = reply->refresh_token;
    renewed.expires_at = auth::expiry_from_now(reply->expires_in);
    renewed.session_id = reply->session_id;
    // A failed save is returned as the result in place of the renewed credentials.
    TELMORO_TRY(config::save_credentials(alias, renewed));
    return renewed;
}

// `lock` stays in scope until refresh_tokens returns, so the lock is held until the new
// credentials are saved.
Result<config::Credentials> refresh_if_needed(std::string_view alias) {
    auto creds = load_required(alias);
    if (!creds) return creds;
    // Fast path: credentials that are not due need no lock and no config.
    if (!tokens_due(*creds, util::unix_now())) return creds;

    auto lock = lock_refresh(alias);
    if (!lock) return fail(lock.error());
    // Another process may have renewed them while this one waited.
    creds = load_required(alias);
    if (!creds) return creds;
    if (!tokens_due(*creds, util::unix_now())) return creds;

    // The server entry is read only on the slow path, after the lock and the second check.
    auto config = config::load_config();
    if (!config) return fail(config.error());
    const auto it = config->servers.find(std::string(alias));
    if (it == config->servers.end())
        return fail(fmt::format("Server '{}' not found in config", alias));
    return refresh_tokens(alias, it->second, *creds);
}

}  // namespace telmoro::refresh
