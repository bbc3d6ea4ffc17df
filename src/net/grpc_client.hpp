// GrpcClient: one connected server, with every telmoro.v1 call the program makes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/credentials.hpp"
#include "net/messages.hpp"
#include "net/network.hpp"
#include "util/error.hpp"

namespace telmoro::rpc {

// Copies are cheap and share the connection; it closes when the last copy
// (and every stream opened on it) is gone. Calls are synchronous and made one
// after another; nothing is kept between calls.
struct GrpcClient {
    // A server that accepts the connection but never answers must not stall
    // a command for grpc's own 20 seconds.
    static constexpr std::chrono::milliseconds kReadyLimit{10'000};

    std::string server_url;  // stored only; the calls do not read it
    std::string alias;       // names <alias>.credentials.json; "_temp" for a login
    std::shared_ptr<Channel> channel;

    // Dials `grpc_url` at once and waits at most `ready_within` for the
    // connection (TCP, TLS, HTTP/2 settings). Reads no file and no
    // credential. Fails with the URI parser's message, with "transport error"
    // (reason as cause), or with the not-ready text of Network::connect.
    static Result<GrpcClient> connect(std::string_view grpc_url, std::string_view server_url,
                                      std::string_view alias,
                                      std::chrono::milliseconds ready_within = kReadyLimit);

    // The credentials for one authenticated call: the credential file read
    // afresh, renewed over a separate connection when 60 seconds or less of
    // the access token remain.
    Result<config::Credentials> get_creds() const;

    // ---- unauthenticated (no credential file read, no metadata)
    // `client` is always "cli"; an absent label is sent as the empty text.
    Result<LoginResponse> login(std::string_view username, std::string_view password,
                                std::optional<std::string_view> label) const;
    Result<RefreshResponse> refresh(std::string_view refresh_token) const;

    // ---- authenticated ("authorization: Bearer <access token>")
    Status change_password(std::string_view current_password, std::string_view new_password) const;
    Result<std::vector<RepoSummary>> list_repos() const;
    Result<std::vector<IssueSummary>> list_issues(std::string_view slug) const;
    // The open stream, once the reply's headers arrived; poll it with a
    // time-out (the terminal interface uses 1 ms). Dropping it cancels it.
    Result<std::unique_ptr<RepoStateStream>> subscribe_repo_state() const;
    Result<std::unique_ptr<RepoIssuesStream>> subscribe_repo_issues(std::string_view slug) const;

    // ---- administration; a reply without its object fails with
    // "missing repo in response" / "missing user in response".
    Result<std::vector<AdminRepoSummary>> admin_list_repos() const;
    Result<AdminRepoSummary> admin_create_repo(std::string_view url, std::string_view display_name,
                                               std::optional<std::string_view> sync_branch,
                                               std::optional<std::string_view> jsonl_filename,
                                               std::optional<std::string_view> pat) const;
    Result<AdminRepoSummary> admin_update_repo(
        std::int64_t id, std::optional<std::string_view> display_name,
        std::optional<std::string_view> sync_branch,
        std::optional<std::string_view> jsonl_filename) const;
    Result<AdminRepoSummary> admin_disable_repo(std::int64_t id) const;
    Result<AdminRepoSummary> admin_restore_repo(std::int64_t id) const;
    Status admin_delete_repo(std::int64_t id) const;
    Result<AdminRepoSummary> admin_set_pat(std::int64_t id, std::string_view pat) const;
    Result<AdminRepoSummary> admin_remove_pat(std::int64_t id) const;

    Result<std::vector<UserSummary>> admin_list_users() const;
    Result<UserSummary> admin_create_user(std::string_view username, std::string_view password,
                                          std::vector<std::string> repos, bool is_admin) const;
    Result<UserSummary> admin_update_user(std::int64_t id, std::optional<std::string_view> password,
                                          std::vector<std::string> repos, bool is_admin) const;
    Result<UserSummary> admin_disable_user(std::int64_t id) const;
    Status admin_delete_user(std::int64_t id) const;
};

}  // namespace telmoro::rpc
