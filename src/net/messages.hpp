// The telmoro.v1 messages as plain records, as the rest of the program sees them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace telmoro::rpc {

// google.protobuf.Timestamp; optional wherever it occurs.
struct Timestamp {
    // Whole seconds; nanos holds the sub-second part, as in the protobuf type.
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;
    // The defaulted == compares every member, so two records are equal only when all fields match.
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// The wire comment of an issue (a type of its own, not issues::Comment).
struct Comment {
    // All five fields are plain text, created_at included; issue_from_proto converts them in this
    // order.
    std::string id;
    std::string issue_id;
    std::string author;
    std::string text;
    std::string created_at;
    friend bool operator==(const Comment&, const Comment&) = default;
};

struct IssueSummary {
    std::string id;
    std::string title;
    std::string description;
    std::string status;
    std::string priority;  // text such as "2" or "P2"
    std::string issue_type;
    std::string assignee;
    std::vector<std::string> labels;
    std::string parent_id;
    std::vector<std::string> blocked_by;
    std::vector<std::string> blocks;
    // The relation lists hold issue ids as text; children arrives here but issue_from_proto does
    // not carry it over.
    std::vector<std::string> children;
    std::vector<std::string> relates_to;
    std::string created_at;  // RFC 3339 text
    std::string updated_at;
    std::vector<Comment> comments;
    std::string implementation;
    // The defaulted equality covers the nested comments and every list, element by element.
    friend bool operator==(const IssueSummary&, const IssueSummary&) = default;
};

struct RepoSummary {
    std::int64_t id = 0;
    std::string slug;
    std::string display_name;
    std::string url;
    std::string sync_branch;
    bool enabled = false;
    std::string status;
    std::int64_t open_count = 0;
    std::int64_t total_count = 0;
    // nullopt and a zero Timestamp are different values; the defaulted == treats them as unequal.
    std::optional<Timestamp> last_successful_sync;
    friend bool operator==(const RepoSummary&, const RepoSummary&) = default;
};

struct AdminRepoSummary {
    std::int64_t id = 0;
    std::string slug;
    std::string display_name;
    std::string url;
    std::string owner;
    std::string name;
    std::string sync_branch;
    std::string jsonl_filename;
    bool enabled = false;
    bool has_pat_override = false;
    std::string status;
    std::optional<Timestamp> last_attempted_sync;
    std::optional<Timestamp> last_successful_sync;
    std::optional<Timestamp> last_change_sync;
    std::string error;
    std::optional<Timestamp> inserted_at;
    std::optional<Timestamp> updated_at;
    friend bool operator==(const AdminRepoSummary&, const AdminRepoSummary&) = default;
};

struct UserSummary {
    std::int64_t id = 0;
    std::string username;
    std::vector<std::string> repos;
    bool is_admin = false;
    bool disabled = false;
    std::optional<Timestamp> created_at;
    std::optional<Timestamp> updated_at;
    friend bool operator==(const UserSummary&, const UserSummary&) = default;
};

// ---- AuthService

struct LoginRequest {
    // Request records are brace-initialised by position in GrpcClient, so reordering their fields
    // changes what is sent.
    std::string username;
    std::string password;
    std::string label;
    std::string client;  // always "cli"
};

struct LoginResponse {
    std::string access_token;
    std::string refresh_token;
    std::int64_t session_id = 0;
    std::int64_t expires_in = 0;  // seconds from the reply
    std::string grpc_url;         // empty when the server reports none
    std::string web_url;
    friend bool operator==(const LoginResponse&, const LoginResponse&) = default;
};

struct RefreshRequest {
    std::string refresh_token;
};

struct RefreshResponse {
    std::string access_token;
    std::string refresh_token;
    std::int64_t session_id = 0;
    std::int64_t expires_in = 0;
    friend bool operator==(const RefreshResponse&, const RefreshResponse&) = default;
};

struct ChangePasswordRequest {
    std::string current_password;
    std::string new_password;
};

// It has no fields; GrpcClient keeps only whether the call succeeded.
struct ChangePasswordResponse {};

// ---- RepoQueryService

struct ListReposRequest {};

struct ListReposResponse {
    std::vector<RepoSummary> repos;
};

struct ListIssuesRequest {
    std::string slug;
};

struct ListIssuesResponse {
    std::vector<IssueSummary> issues;
};

struct SubscribeRepoStateRequest {};

// The state fields of RepoSummary plus an error text, without url, sync_branch or enabled.
struct RepoStateEvent {
    std::int64_t repo_id = 0;
    std::string slug;
    std::string display_name;
    std::string status;
    std::int64_t open_count = 0;
    std::int64_t total_count = 0;
    std::optional<Timestamp> last_successful_sync;
    std::string error;
    friend bool operator==(const RepoStateEvent&, const RepoStateEvent&) = default;
};

struct SubscribeRepoIssuesRequest {
    std::string slug;
};

struct RepoIssuesEvent {
    std::string slug;
    std::vector<IssueSummary> issues;
    friend bool operator==(const RepoIssuesEvent&, const RepoIssuesEvent&) = default;
};

// ---- AdminRepoService

struct ListAdminReposRequest {};

struct ListAdminReposResponse {
    std::vector<AdminRepoSummary> repos;
};

// No field is optional: an empty string stands for an option GrpcClient received as absent.
struct CreateRepoRequest {
    std::string url;
    std::string display_name;
    std::string sync_branch;
    std::string jsonl_filename;
    std::string pat;
};

struct UpdateRepoRequest {
    std::int64_t id = 0;
    std::string display_name;
    std::string sync_branch;
    std::string jsonl_filename;
    bool flag = false;  // never set by this client
};

struct RepoIdRequest {
    // One record serves the four requests that carry only an id; the aliases keep each Network
    // signature named after its call.
    std::int64_t id = 0;
};
using DisableRepoRequest = RepoIdRequest;
using RestoreRepoRequest = RepoIdRequest;
using DeleteRepoRequest = RepoIdRequest;
using ClearRepoPatRequest = RepoIdRequest;

struct SetRepoPatRequest {
    std::int64_t id = 0;
    std::string pat;
};

// CreateRepoResponse, UpdateRepoResponse, DisableRepoResponse,
// RestoreRepoResponse, SetRepoPatResponse and ClearRepoPatResponse all carry
// one optional `repo`.
struct RepoResponse {
    // The reply may lack the repo, so it is optional; take_repo in GrpcClient turns that case into
    // an error.
    std::optional<AdminRepoSummary> repo;
};

struct DeleteRepoResponse {};

// ---- AdminUserService

struct ListUsersRequest {};

struct ListUsersResponse {
    std::vector<UserSummary> users;
};

struct CreateUserRequest {
    std::string username;
    std::string password;
    std::vector<std::string> repos;
    bool is_admin = false;
};

struct UpdateUserRequest {
    std::int64_t id = 0;
    std::string password;  // empty when unchanged
    std::vector<std::string> repos;
    bool is_admin = false;
};

struct UserIdRequest {
    std::int64_t id = 0;
};
using DisableUserRequest = UserIdRequest;
using DeleteUserRequest = UserIdRequest;

// CreateUserResponse, UpdateUserResponse and DisableUserResponse.
struct UserResponse {
    // Optional for the same reason as RepoResponse::repo; take_user turns an empty value into
    // "missing user in response".
    std::optional<UserSummary> user;
};

struct DeleteUserResponse {};

}  // namespace telmoro::rpc
