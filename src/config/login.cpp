/*
 * Asks for the server URL, login method, alias, username and password on standard error. It also
 * turns a login response into credentials with an absolute expiry, and stores the result.
 * save_login_result updates the in-memory config and writes config.toml before the credential
 * file, so a failed config write leaves no new credentials behind.
 */
#include "config/login.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "config/prompt.hpp"
#include "util/time.hpp"
#include "util/utf8.hpp"

namespace telmoro::auth {

std::string default_label() {
    // The buffer is zero-filled and one byte longer than the size given to gethostname, so the
    // name stays NUL-terminated even when truncated.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return "CLI: unknown";
    const std::string_view name(host);
    if (!util::is_valid_utf8(name)) return "CLI: unknown";
    return fmt::format("CLI: {}", name);
}

Result<std::string> prompt_server_url(std::string_view default_url) {
    if (default_url.empty()) {
        auto answer = ask("Server URL: ");
        if (!answer) return answer;
        if (answer->empty()) return fail("Server URL is required for first-time login.");
        return answer;
    }
    auto answer = ask(fmt::format("Server URL [{}]: ", default_url));
    if (!answer) return answer;
    // An empty answer takes the shown default.
    if (answer->empty()) return std::string(default_url);
    return answer;
}

Result<LoginMethod> prompt_login_method() {
    std::fputs("How would you like to log in?\n", stderr);
    std::fputs("  1) Browser (opens a browser window)\n", stderr);
    std::fputs("  2) Credentials (enter username and password)\n", stderr);
    auto answer = ask("Choice [1]: ");
    if (!answer) return fail(answer.error());
    // An empty answer means browser. Any answer other than "1" or "2" fails at once, with no
    // second prompt.
    if (answer->empty() || *answer == "1") return LoginMethod::Browser;
    if (*answer == "2") return LoginMethod::Credentials;
    return fail(fmt::format("Invalid choice: {}", *answer));
}

Result<LoginMethod> parse_login_method(std::string_view text) {
    if (text == "browser") return LoginMethod::Browser;
    if (text == "credentials") return LoginMethod::Credentials;
    return fail(fmt::format("Unknown login method '{}'. Use 'browser' or 'credentials'.", text));
}

Result<std::string> prompt_alias(std::string_view server_url, const std::vector<std::string>& aliases) {
    const auto taken = [&](const std::string& a) {
        return std::find(aliases.begin(), aliases.end(), a) != aliases.end();
    };
    const std::string base = config::derive_alias(server_url);
    std::string suggestion = base;
    // Example: with base "h" and aliases {"h", "h2"}, it tries h and h2, then suggests h3.
    for (unsigned n = 2; taken(suggestion); ++n) suggestion = base + std::to_string(n);

    auto answer = ask(fmt::format("Server alias [{}]: ", suggestion));
    if (!answer) return answer;
    std::string alias = answer->empty() ? suggestion : std::move(*answer);
    // alias can be empty only when the suggestion itself is empty.
    if (alias.empty()) return fail("Server alias cannot be empty.");
    TELMORO_TRY(config::check_alias(alias));
    if (taken(alias)) return fail(fmt::format("Alias '{}' already exists. Choose a different name.", alias));
    return alias;
}

Status save_login_result(const std::string& alias, const std::string& server_url,
                         const LoginResult& result, config::MultiConfig& config) {
    // Refused before anything is written: the alias names a file.
    TELMORO_TRY(config::check_alias(alias));
    // operator[] creates the entry for a new alias or updates an existing one. grpc_url and
    // web_url keep their stored values when the result lacks them.
    config::ServerEntry& entry = config.servers[alias];
    entry.server_url = server_url;
    if (result.grpc_url) entry.grpc_url = *result.grpc_url;
    if (result.web_url) entry.web_url = *result.web_url;
    config.active = alias;
    TELMORO_TRY(config::save_config(config));
    return config::save_credentials(alias, result.credentials);
}

std::int64_t expiry_from_now(std::int64_t seconds) {
    std::int64_t out = 0;
    // Example: unix_now() plus INT64_MAX overflows and gives INT64_MAX; adding INT64_MIN to a
    // negative now would give INT64_MIN.
    if (__builtin_add_overflow(util::unix_now(), seconds, &out))
        return seconds > 0 ? std::numeric_limits<std::int64_t>::max()
                           : std::numeric_limits<std::int64_t>::min();
    return out;
}

Result<UsernamePassword> prompt_username_password() {
    auto username = ask("Username: ");
    if (!username) return fail(username.error());
    if (username->empty()) return fail("Username cannot be empty");
    auto password = ask_password("Password: ");
    if (!password) return fail(password.error());
    if (password->empty()) return fail("Password cannot be empty");
    return UsernamePassword{std::move(*username), std::move(*password)};
}

LoginResult login_result_from(const rpc::LoginResponse& response) {
    LoginResult result;
    result.credentials.access_token = response.access_token;
    result.credentials.refresh_token = response.refresh_token;
    result.credentials.expires_at = expiry_from_now(response.expires_in);
    result.credentials.session_id = response.session_id;
    // An empty address from the server leaves the optional unset, so save_login_result keeps the
    // stored one.
    if (!response.grpc_url.empty()) result.grpc_url = response.grpc_url;
    if (!response.web_url.empty()) result.web_url = response.web_url;
    return result;
}

}  // namespace telmoro::auth
