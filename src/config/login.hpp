// The pieces every login is made of: prompts, the credentials login, storing the result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "config/credentials.hpp"
#include "net/messages.hpp"
#include "util/error.hpp"

namespace telmoro::auth {

struct LoginResult {
    config::Credentials credentials;
    std::optional<std::string> grpc_url;
    std::optional<std::string> web_url;
    friend bool operator==(const LoginResult&, const LoginResult&) = default;
};

enum class LoginMethod { Browser, Credentials };

// "CLI: <host name>", or "CLI: unknown".
std::string default_label();

Result<std::string> prompt_server_url(std::string_view default_url);
Result<LoginMethod> prompt_login_method();
Result<LoginMethod> parse_login_method(std::string_view text);
// Suggests derive_alias(server_url), bumped with 2, 3, … past taken aliases.
Result<std::string> prompt_alias(std::string_view server_url, const std::vector<std::string>& aliases);

// Writes config.toml first, then the credential file.
Status save_login_result(const std::string& alias, const std::string& server_url,
                         const LoginResult& result, config::MultiConfig& config);

// now + seconds, clamped to the 64-bit range (the seconds come from a server).
std::int64_t expiry_from_now(std::int64_t seconds);

struct UsernamePassword {
    std::string username;
    std::string password;
};
// "Username: " (trimmed, required), then "Password: " (echo off, kept as typed).
Result<UsernamePassword> prompt_username_password();

LoginResult login_result_from(const rpc::LoginResponse& response);

// The credentials login over any client with the service client's `login`
// call (GrpcClient in the program); a template so that this library does not
// link the network layer.
template <class Client>
Result<LoginResult> login_credentials(const Client& client, std::optional<std::string_view> label) {
    auto typed = prompt_username_password();
    if (!typed) return std::unexpected(std::move(typed).error());
    auto response = client.login(typed->username, typed->password, label);
    if (!response) return std::unexpected(std::move(response).error());
    return login_result_from(*response);
}

}  // namespace telmoro::auth
