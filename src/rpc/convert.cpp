/*
 * Copies fields one by one between the program's plain records and the generated protobuf
 * messages. to_proto overloads build request messages. from_proto overloads build records from
 * responses, stream events and the summaries nested in them. Helpers copy repeated string fields
 * in both directions. They also map optional Timestamp submessages to std::optional through their
 * has_ flag. List responses and events reuse the single-item overloads, so a nested summary is
 * converted the same way wherever it appears.
 */
#include "rpc/convert.hpp"

namespace telmoro::rpc {
namespace {

// Copies a repeated string field into a new vector, keeping its order.
std::vector<std::string> strings(const google::protobuf::RepeatedPtrField<std::string>& list) {
    return {list.begin(), list.end()};
}

// Appends to whatever `out` already holds; the callers pass fields of freshly built messages.
// Reserve takes an int, hence the cast.
void set_strings(google::protobuf::RepeatedPtrField<std::string>* out,
                 const std::vector<std::string>& in) {
    out->Reserve(static_cast<int>(in.size()));
    for (const auto& s : in) out->Add(std::string(s));
}

// `present` is the message's has_ flag and `get` its accessor. In protobuf, reading an unset
// message field gives the default instance, so an absent stamp and a stamp at epoch 0 would look
// alike. Checking presence first keeps them apart: absent gives nullopt, while a set stamp of 0
// seconds gives Timestamp{0, 0}.
template <class Message>
std::optional<Timestamp> stamp(const Message& owner, bool present,
                               const google::protobuf::Timestamp& (Message::*get)() const) {
    if (!present) return std::nullopt;
    const auto& t = (owner.*get)();
    // seconds and nanos are copied as they are, with no normalisation.
    return Timestamp{t.seconds(), t.nanos()};
}

}  // namespace

pb::LoginRequest to_proto(const LoginRequest& r) {
    pb::LoginRequest p;
    p.set_username(r.username);
    p.set_password(r.password);
    p.set_label(r.label);
    p.set_client(r.client);
    return p;
}

pb::RefreshRequest to_proto(const RefreshRequest& r) {
    pb::RefreshRequest p;
    p.set_refresh_token(r.refresh_token);
    return p;
}

pb::ChangePasswordRequest to_proto(const ChangePasswordRequest& r) {
    pb::ChangePasswordRequest p;
    p.set_current_password(r.current_password);
    p.set_new_password(r.new_password);
    return p;
}

// This request has no fields, so the plain record is ignored. The same holds for the other
// overloads that return {}.
pb::ListReposRequest to_proto(const ListReposRequest&) {
    return {};
}

pb::ListIssuesRequest to_proto(const ListIssuesRequest& r) {
    pb::ListIssuesRequest p;
    p.set_slug(r.slug);
    return p;
}

pb::SubscribeRepoStateRequest to_proto(const SubscribeRepoStateRequest&) {
    return {};
}

pb::SubscribeRepoIssuesRequest to_proto(const SubscribeRepoIssuesRequest& r) {
    pb::SubscribeRepoIssuesRequest p;
    p.set_slug(r.slug);
    return p;
}

pb::ListAdminReposRequest to_proto(const ListAdminReposRequest&) {
    return {};
}

pb::CreateRepoRequest to_proto(const CreateRepoRequest& r) {
    pb::CreateRepoRequest p;
    p.set_url(r.url);
    p.set_display_name(r.display_name);
    p.set_sync_branch(r.sync_branch);
    p.set_jsonl_filename(r.jsonl_filename);
    p.set_pat(r.pat);
    return p;
}

pb::UpdateRepoRequest to_proto(const UpdateRepoRequest& r) {
    pb::UpdateRepoRequest p;
    p.set_id(r.id);
    p.set_display_name(r.display_name);
    p.set_sync_branch(r.sync_branch);
    p.set_jsonl_filename(r.jsonl_filename);
    p.set_flag(r.flag);
    return p;
}

pb::SetRepoPatRequest to_proto(const SetRepoPatRequest& r) {
    pb::SetRepoPatRequest p;
    p.set_id(r.id);
    p.set_pat(r.pat);
    return p;
}

pb::ListUsersRequest to_proto(const ListUsersRequest&) {
    return {};
}

// The repos list is copied in its original order.
pb::CreateUserRequest to_proto(const CreateUserRequest& r) {
    pb::CreateUserRequest p;
    p.set_username(r.username);
    p.set_password(r.password);
    set_strings(p.mutable_repos(), r.repos);
    p.set_is_admin(r.is_admin);
    return p;
}

pb::UpdateUserRequest to_proto(const UpdateUserRequest& r) {
    pb::UpdateUserRequest p;
    p.set_id(r.id);
    p.set_password(r.password);
    set_strings(p.mutable_repos(), r.repos);
    p.set_is_admin(r.is_admin);
    return p;
}

LoginResponse from_proto(const pb::LoginResponse& p) {
    // This is positional initialisation, so the order here must match the member order of
    // LoginResponse. Reordering those members would assign values to the wrong fields whenever the
    // types still convert.
    return {p.access_token(), p.refresh_token(), p.session_id(),
            p.expires_in(),   p.grpc_url(),      p.web_url()};
}

// Positional as well, in RefreshResponse member order.
RefreshResponse from_proto(const pb::RefreshResponse& p) {
    return {p.access_token(), p.refresh_token(), p.session_id(), p.expires_in()};
}

IssueSummary from_proto(const pb::IssueSummary& p) {
    IssueSummary s;
    s.id = p.id();
    s.title = p.title();
    s.description = p.description();
    s.status = p.status();
    s.priority = p.priority();
    s.issue_type = p.issue_type();
    s.assignee = p.assignee();
    s.labels = strings(p.labels());
    s.parent_id = p.parent_id();
    s.blocked_by = strings(p.blocked_by());
    s.blocks = strings(p.blocks());
    s.children = strings(p.children());
    s.relates_to = strings(p.relates_to());
    s.created_at = p.created_at();
    s.updated_at = p.updated_at();
    // The size is reserved first, so filling the comments allocates once.
    s.comments.reserve(static_cast<std::size_t>(p.comments_size()));
    for (const auto& c : p.comments()) {
        // The Comment record is filled positionally, so the order must match its member
        // declaration order.
        s.comments.push_back({c.id(), c.issue_id(), c.author(), c.text(), c.created_at()});
    }
    s.implementation = p.implementation();
    return s;
}

RepoSummary from_proto(const pb::RepoSummary& p) {
    RepoSummary s;
    s.id = p.id();
    s.slug = p.slug();
    s.display_name = p.display_name();
    s.url = p.url();
    s.sync_branch = p.sync_branch();
    s.enabled = p.enabled();
    s.status = p.status();
    s.open_count = p.open_count();
    s.total_count = p.total_count();
    // Absent on the wire stays nullopt, as described at stamp.
    s.last_successful_sync =
        stamp(p, p.has_last_successful_sync(), &pb::RepoSummary::last_successful_sync);
    return s;
}

AdminRepoSummary from_proto(const pb::AdminRepoSummary& p) {
    using M = pb::AdminRepoSummary;
    AdminRepoSummary s;
    s.id = p.id();
    s.slug = p.slug();
    s.display_name = p.display_name();
    s.url = p.url();
    s.owner = p.owner();
    s.name = p.name();
    s.sync_branch = p.sync_branch();
    s.jsonl_filename = p.jsonl_filename();
    s.enabled = p.enabled();
    s.has_pat_override = p.has_pat_override();
    s.status = p.status();
    s.last_attempted_sync = stamp(p, p.has_last_attempted_sync(), &M::last_attempted_sync);
    s.last_successful_sync = stamp(p, p.has_last_successful_sync(), &M::last_successful_sync);
    s.last_change_sync = stamp(p, p.has_last_change_sync(), &M::last_change_sync);
    s.error = p.error();
    s.inserted_at = stamp(p, p.has_inserted_at(), &M::inserted_at);
    s.updated_at = stamp(p, p.has_updated_at(), &M::updated_at);
    return s;
}

UserSummary from_proto(const pb::UserSummary& p) {
    UserSummary s;
    s.id = p.id();
    s.username = p.username();
    s.repos = strings(p.repos());
    s.is_admin = p.is_admin();
    s.disabled = p.disabled();
    s.created_at = stamp(p, p.has_created_at(), &pb::UserSummary::created_at);
    s.updated_at = stamp(p, p.has_updated_at(), &pb::UserSummary::updated_at);
    return s;
}

// Each element goes through the summary overload, keeping the wire order.
ListReposResponse from_proto(const pb::ListReposResponse& p) {
    ListReposResponse r;
    r.repos.reserve(static_cast<std::size_t>(p.repos_size()));
    for (const auto& x : p.repos()) r.repos.push_back(from_proto(x));
    return r;
}

ListIssuesResponse from_proto(const pb::ListIssuesResponse& p) {
    ListIssuesResponse r;
    r.issues.reserve(static_cast<std::size_t>(p.issues_size()));
    for (const auto& x : p.issues()) r.issues.push_back(from_proto(x));
    return r;
}

RepoStateEvent from_proto(const pb::RepoStateEvent& p) {
    RepoStateEvent e;
    e.repo_id = p.repo_id();
    e.slug = p.slug();
    e.display_name = p.display_name();
    e.status = p.status();
    e.open_count = p.open_count();
    e.total_count = p.total_count();
    e.last_successful_sync =
        stamp(p, p.has_last_successful_sync(), &pb::RepoStateEvent::last_successful_sync);
    e.error = p.error();
    return e;
}

// The event carries the slug together with the complete issue list, each issue converted like a
// single summary.
RepoIssuesEvent from_proto(const pb::RepoIssuesEvent& p) {
    RepoIssuesEvent e;
    e.slug = p.slug();
    e.issues.reserve(static_cast<std::size_t>(p.issues_size()));
    for (const auto& x : p.issues()) e.issues.push_back(from_proto(x));
    return e;
}

ListAdminReposResponse from_proto(const pb::ListAdminReposResponse& p) {
    ListAdminReposResponse r;
    r.repos.reserve(static_cast<std::size_t>(p.repos_size()));
    for (const auto& x : p.repos()) r.repos.push_back(from_proto(x));
    return r;
}

// Each user goes through the UserSummary overload, keeping the wire order.
ListUsersResponse from_proto(const pb::ListUsersResponse& p) {
    ListUsersResponse r;
    r.users.reserve(static_cast<std::size_t>(p.users_size()));
    for (const auto& x : p.users()) r.users.push_back(from_proto(x));
    return r;
}

}  // namespace telmoro::rpc
