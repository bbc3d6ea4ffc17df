// Plain records to wire messages (requests) and back (responses, stream items).
#pragma once

#include "net/messages.hpp"
#include "telmoro/v1/admin_repo.pb.h"
#include "telmoro/v1/admin_user.pb.h"
#include "telmoro/v1/auth.pb.h"
#include "telmoro/v1/common.pb.h"
#include "telmoro/v1/repo_query.pb.h"

namespace telmoro::rpc {

namespace pb = ::telmoro::v1;

// Overloads are chosen by the argument's record type. Each builds and returns a new message.
pb::LoginRequest to_proto(const LoginRequest& r);
pb::RefreshRequest to_proto(const RefreshRequest& r);
pb::ChangePasswordRequest to_proto(const ChangePasswordRequest& r);
pb::ListReposRequest to_proto(const ListReposRequest& r);
pb::ListIssuesRequest to_proto(const ListIssuesRequest& r);
pb::SubscribeRepoStateRequest to_proto(const SubscribeRepoStateRequest& r);
pb::SubscribeRepoIssuesRequest to_proto(const SubscribeRepoIssuesRequest& r);
pb::ListAdminReposRequest to_proto(const ListAdminReposRequest& r);
pb::CreateRepoRequest to_proto(const CreateRepoRequest& r);
pb::UpdateRepoRequest to_proto(const UpdateRepoRequest& r);
pb::SetRepoPatRequest to_proto(const SetRepoPatRequest& r);
pb::ListUsersRequest to_proto(const ListUsersRequest& r);
pb::CreateUserRequest to_proto(const CreateUserRequest& r);
pb::UpdateUserRequest to_proto(const UpdateUserRequest& r);
// The id-only requests share one record; the wire message is chosen by type.
template <class Proto>
Proto id_request(std::int64_t id) {
    // Proto must have set_id taking a 64-bit integer. For example,
    // id_request<pb::DisableRepoRequest>(7) gives a DisableRepoRequest with id 7.
    Proto p;
    p.set_id(id);
    return p;
}

// The summary overloads at the end are declared here as well, so the templates below can find them
// when they are instantiated.
LoginResponse from_proto(const pb::LoginResponse& p);
RefreshResponse from_proto(const pb::RefreshResponse& p);
ListReposResponse from_proto(const pb::ListReposResponse& p);
ListIssuesResponse from_proto(const pb::ListIssuesResponse& p);
RepoStateEvent from_proto(const pb::RepoStateEvent& p);
RepoIssuesEvent from_proto(const pb::RepoIssuesEvent& p);
ListAdminReposResponse from_proto(const pb::ListAdminReposResponse& p);
ListUsersResponse from_proto(const pb::ListUsersResponse& p);
IssueSummary from_proto(const pb::IssueSummary& p);
RepoSummary from_proto(const pb::RepoSummary& p);
AdminRepoSummary from_proto(const pb::AdminRepoSummary& p);
UserSummary from_proto(const pb::UserSummary& p);

// The single-object responses: `repo` / `user` absent stays absent.
template <class Proto>
RepoResponse repo_response(const Proto& p) {
    // Works for any response message that has has_repo() and repo(). The repo submessage needs a
    // matching from_proto overload, which is the AdminRepoSummary one declared above.
    RepoResponse r;
    if (p.has_repo()) r.repo = from_proto(p.repo());
    return r;
}
template <class Proto>
UserResponse user_response(const Proto& p) {
    // The same pattern as repo_response, for messages with has_user() and user(); the UserSummary
    // overload converts the payload.
    UserResponse r;
    if (p.has_user()) r.user = from_proto(p.user());
    return r;
}

}  // namespace telmoro::rpc
