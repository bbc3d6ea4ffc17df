/*
 * Implements GrpcClient over the process-wide Network object. connect parses and TCP-probes the
 * address only while the module is not yet loaded, then dials with whatever remains of the
 * readiness budget. Every authenticated call takes one path: fresh credentials, a Bearer
 * authorization value, the Network object, then the call on the shared channel. Login and refresh
 * skip credentials and metadata. Replies wrapping one repo or user are unwrapped by take_repo and
 * take_user, while change_password and the delete calls keep only success or the error.
 */
#include "net/grpc_client.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "net/endpoint.hpp"
#include "net/refresh.hpp"
#include "net/tcp_probe.hpp"

namespace telmoro::rpc {
namespace {

Result<Network*> net() {
    return network();
}

// Credentials, then the bearer metadata of one authenticated call.
Result<CallMetadata> bearer(const GrpcClient& client) {
    // Credentials are fetched for every call, so a token renewed between calls is picked up. A
    // failure here stops the call before the module is touched.
    auto creds = client.get_creds();
    if (!creds) return fail(creds.error());
    return CallMetadata{fmt::format("Bearer {}", creds->access_token)};
}

// The lambda receives the Network object, the client's channel and the metadata, and its Result is
// returned unchanged. Credentials come first, so a credential error is reported even when the
// module cannot load.
template <class Reply, class Call>
Result<Reply> authenticated(const GrpcClient& client, Call&& call) {
    auto meta = bearer(client);
    if (!meta) return fail(meta.error());
    auto n = net();
    if (!n) return fail(n.error());
    // The channel is dereferenced unchecked, so a client must hold a channel, as connect gives it,
    // before any call.
    return call(**n, *client.channel, *meta);
}

// An error reply passes through unchanged; an OK reply whose optional repo is empty becomes
// "missing repo in response".
Result<AdminRepoSummary> take_repo(Result<RepoResponse> reply) {
    if (!reply) return fail(reply.error());
    if (!reply->repo) return fail("missing repo in response");
    return std::move(*reply->repo);
}

Result<UserSummary> take_user(Result<UserResponse> reply) {
    if (!reply) return fail(reply.error());
    if (!reply->user) return fail("missing user in response");
    return std::move(*reply->user);
}

// An absent value becomes "", so the request records cannot tell an absent value from an
// explicitly empty one.
std::string text_or_empty(std::optional<std::string_view> text) {
    return text ? std::string(*text) : std::string();
}

}  // namespace

Result<GrpcClient> GrpcClient::connect(std::string_view grpc_url, std::string_view server_url,
                                       std::string_view alias,
                                       std::chrono::milliseconds ready_within) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed before probing, so time spent in probe_tcp comes out of the dial's
    // budget.
    const auto deadline = Clock::now() + ready_within;
    // Loading the module costs far more than a TCP attempt: a server that is
    // down (or an address that does not parse) is found out before that.
    if (!network_loaded()) {
        // This runs only before the module is loaded. Afterwards, bad addresses and unreachable
        // servers are reported by Network::connect instead.
        auto endpoint = parse_endpoint(grpc_url);
        if (!endpoint) return fail(endpoint.error());
        TELMORO_TRY(probe_tcp(*endpoint, ready_within));
    }
    auto n = net();
    if (!n) return fail(n.error());
    // The remaining time is clamped at zero: if the probe used all 10000 of 10000 ms, the dial
    // gets 0 ms rather than a negative wait.
    const auto left =
        std::max(std::chrono::milliseconds(0),
                 std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    auto channel = (*n)->connect(grpc_url, left);
    if (!channel) return fail(channel.error());
    // server_url and alias are copied into owned strings, so the caller's views may end; the
    // channel's shared ownership moves into the client.
    return GrpcClient{std::string(server_url), std::string(alias), std::move(*channel)};
}

Result<config::Credentials> GrpcClient::get_creds() const {
    // Keyed by alias alone; the client's channel plays no part here.
    return refresh::refresh_if_needed(alias);
}

Result<LoginResponse> GrpcClient::login(std::string_view username, std::string_view password,
                                        std::optional<std::string_view> label) const {
    auto n = net();
    if (!n) return fail(n.error());
    // LoginRequest is filled by position: username, password, label, client.
    return (*n)->login(*channel, LoginRequest{std::string(username), std::string(password),
                                              text_or_empty(label), "cli"});
}

Result<RefreshResponse> GrpcClient::refresh(std::string_view refresh_token) const {
    auto n = net();
    if (!n) return fail(n.error());
    return (*n)->refresh(*channel, RefreshRequest{std::string(refresh_token)});
}

Status GrpcClient::change_password(std::string_view current_password,
                                   std::string_view new_password) const {
    // Capturing by reference holds because the lambda runs inside authenticated, before this
    // method returns.
    auto reply = authenticated<ChangePasswordResponse>(*this, [&](Network& n, Channel& ch,
                                                                  const CallMetadata& m) {
        return n.change_password(ch, m, {std::string(current_password), std::string(new_password)});
    });
    // The empty ChangePasswordResponse is discarded; only the error, if any, is kept.
    if (!reply) return fail(reply.error());
    return {};
}

Result<std::vector<RepoSummary>> GrpcClient::list_repos() const {
    auto reply = authenticated<ListReposResponse>(
        *this,
        [](Network& n, Channel& ch, const CallMetadata& m) { return n.list_repos(ch, m, {}); });
    if (!reply) return fail(reply.error());
    return std::move(reply->repos);
}

Result<std::vector<IssueSummary>> GrpcClient::list_issues(std::string_view slug) const {
    auto reply = authenticated<ListIssuesResponse>(
        *this, [&](Network& n, Channel& ch, const CallMetadata& m) {
            return n.list_issues(ch, m, {std::string(slug)});
        });
    if (!reply) return fail(reply.error());
    return std::move(reply->issues);
}

Result<std::unique_ptr<RepoStateStream>> GrpcClient::subscribe_repo_state() const {
    // The module's stream pointer moves out through authenticated without unwrapping; the caller
    // owns it, and dropping it cancels the call.
    return authenticated<std::unique_ptr<RepoStateStream>>(
        *this, [](Network& n, Channel& ch, const CallMetadata& m) {
            return n.subscribe_repo_state(ch, m, {});
        });
}

Result<std::unique_ptr<RepoIssuesStream>> GrpcClient::subscribe_repo_issues(
    std::string_view slug) const {
    return authenticated<std::unique_ptr<RepoIssuesStream>>(
        *this, [&](Network& n, Channel& ch, const CallMetadata& m) {
            return n.subscribe_repo_issues(ch, m, {std::string(slug)});
        });
}

Result<std::vector<AdminRepoSummary>> GrpcClient::admin_list_repos() const {
    auto reply = authenticated<ListAdminReposResponse>(
        *this, [](Network& n, Channel& ch, const CallMetadata& m) {
            return n.list_admin_repos(ch, m, {});
        });
    if (!reply) return fail(reply.error());
    return std::move(reply->repos);
}

Result<AdminRepoSummary> GrpcClient::admin_create_repo(
    std::string_view url, std::string_view display_name,
    std::optional<std::string_view> sync_branch, std::optional<std::string_view> jsonl_filename,
    std::optional<std::string_view> pat) const {
    return take_repo(
        authenticated<RepoResponse>(*this, [&](Network& n, Channel& ch, const CallMetadata& m) {
            // CreateRepoRequest is filled by position: url, display_name, sync_branch,
            // jsonl_filename, pat. Absent options are sent as "".
            return n.create_repo(
                ch, m,
                {std::string(url), std::string(display_name), text_or_empty(sync_branch),
                 text_or_empty(jsonl_filename), text_or_empty(pat)});
        }));
}

Result<AdminRepoSummary> GrpcClient::admin_update_repo(
    std::int64_t id, std::optional<std::string_view> display_name,
    std::optional<std::string_view> sync_branch,
    std::optional<std::string_view> jsonl_filename) const {
    return take_repo(
        authenticated<RepoResponse>(*this, [&](Network& n, Channel& ch, const CallMetadata& m) {
            // The request's last field is always false from this client.
            return n.update_repo(ch, m,
                                 {id, text_or_empty(display_name), text_or_empty(sync_branch),
                                  text_or_empty(jsonl_filename), false});
        }));
}

Result<AdminRepoSummary> GrpcClient::admin_disable_repo(std::int64_t id) const {
    return take_repo(
        authenticated<RepoResponse>(*this, [&](Network& n, Channel& ch, const CallMetadata& m) {
            return n.disable_repo(ch, m, {id});
        }));
}

Result<AdminRepoSummary> GrpcClient::admin_restore_repo(std::int64_t id) const {
    return take_repo(
        authenticated<RepoResponse>(*this, [&](Network& n, Channel& ch, const CallMetadata& m) {
            return n.restore_repo(ch, m, {id});
        }));
}

Status GrpcClient::admin_delete_repo(std::int64_t id) const {
    auto reply = authenticated<DeleteRepoResponse>(
        *this,
        [&](Network& n, Channel& ch, const CallMetadata& m) { return n.delete_repo(ch, m, {id}); });
    if (!reply) return fail(reply.error());
    return {};
}

Result<AdminRepoSummary> GrpcClient::admin_set_pat(std::int64_t id, std::string_view pat) const {
    return take_repo(
        authenticated<RepoResponse>(*this, [&](Network& n, Channel& ch, const CallMetadata& m) {
            return n.set_repo_pat(ch, m, {id, std::string(pat)});
        }));
}

Result<AdminRepoSummary> GrpcClient::admin_remove_pat(std::int64_t id) const {
    return take_repo(
        authenticated<RepoResponse>(*this, [&](Network& n, Channel& ch, const CallMetadata& m) {
            return n.clear_repo_pat(ch, m, {id});
        }));
}

Result<std::vector<UserSummary>> GrpcClient::admin_list_users() const {
    auto reply = authenticated<ListUsersResponse>(
        *this,
        [](Network& n, Channel& ch, const CallMetadata& m) { return n.list_users(ch, m, {}); });
    if (!reply) return fail(reply.error());
    return std::move(reply->users);
}

Result<UserSummary> GrpcClient::admin_create_user(std::string_view username,
                                                  std::string_view password,
                                                  std::vector<std::string> repos,
                                                  bool is_admin) const {
    return take_user(
        authenticated<UserResponse>(*this, [&](Network& n, Channel& ch, const CallMetadata& m) {
            // repos is moved from the by-value parameter; the lambda runs once, so the moved-from
            // vector is never read.
            return n.create_user(
                ch, m, {std::string(username), std::string(password), std::move(repos), is_admin});
        }));
}

Result<UserSummary> GrpcClient::admin_update_user(std::int64_t id,
                                                  std::optional<std::string_view> password,
                                                  std::vector<std::string> repos,
                                                  bool is_admin) const {
    return take_user(
        authenticated<UserResponse>(*this, [&](Network& n, Channel& ch, const CallMetadata& m) {
            // An absent password becomes "", the form UpdateUserRequest uses for an unchanged
            // password.
            return n.update_user(ch, m, {id, text_or_empty(password), std::move(repos), is_admin});
        }));
}

Result<UserSummary> GrpcClient::admin_disable_user(std::int64_t id) const {
    return take_user(
        authenticated<UserResponse>(*this, [&](Network& n, Channel& ch, const CallMetadata& m) {
            return n.disable_user(ch, m, {id});
        }));
}

Status GrpcClient::admin_delete_user(std::int64_t id) const {
    // Only the failure, if any, is kept; DeleteUserResponse has nothing to return.
    auto reply = authenticated<DeleteUserResponse>(
        *this,
        [&](Network& n, Channel& ch, const CallMetadata& m) { return n.delete_user(ch, m, {id}); });
    if (!reply) return fail(reply.error());
    return {};
}

}  // namespace telmoro::rpc
