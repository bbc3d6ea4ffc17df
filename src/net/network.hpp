// The seam to the network module: what the program asks of gRPC and HTTP.
//
// The module (libtelmoro_rpc.so, beside the binary) holds grpc++, protobuf and
// libcurl; it is opened with dlopen the first time a command talks to a
// server, so commands that do not never pay for those libraries. Everything
// crossing the seam is a plain record of messages.hpp or an Error.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/messages.hpp"
#include "util/error.hpp"

namespace telmoro::rpc {

// One HTTP/2 connection to a server's gRPC address (with its background
// driver); shared by every call and stream made on it.
class Channel {
  public:
    virtual ~Channel() = default;
};

// Request metadata of one call.
struct CallMetadata {
    // The whole value of the `authorization` entry ("Bearer …"); none for
    // Login and Refresh.
    std::optional<std::string> authorization;
};

enum class PollKind {
    Pending,  // nothing arrived within the time-out
    Event,    // `event` holds the next item
    End,      // the server ended the stream with status OK (or it is over)
    Failed,   // `error` holds the failure; the stream is over
};

template <class Event>
struct Polled {
    PollKind kind = PollKind::Pending;
    Event event{};
    Error error;
};

// An open server-streaming call; dropping it cancels the call.
template <class Event>
class Stream {
  public:
    virtual ~Stream() = default;
    // Waits at most `timeout` for the next item. After End or Failed, every
    // further poll returns End.
    virtual Polled<Event> poll(std::chrono::nanoseconds timeout) = 0;
};

using RepoStateStream = Stream<RepoStateEvent>;
using RepoIssuesStream = Stream<RepoIssuesEvent>;

struct HttpResponse {
    long status = 0;
    std::string body;
};

// Every method is synchronous and returns the reply, or an Error whose
// message is the failed call's text: "status: {}, message: {}, details: {},
// metadata: {}" for a gRPC status, the transport's text otherwise.
class Network {
  public:
    virtual ~Network() = default;

    // Dials `grpc_url` at once (TLS for "https://", HTTP/2 with prior
    // knowledge otherwise) and waits at most `ready_within` for the
    // connection. Fails with the URI parser's message, with "transport error"
    // and the reason as cause, or, when the connection is not ready in time,
    // with the failed-call text of status Unknown, "Service was not ready: …".
    virtual Result<std::shared_ptr<Channel>> connect(std::string_view grpc_url,
                                                     std::chrono::milliseconds ready_within) = 0;

    virtual Result<LoginResponse> login(Channel& channel, const LoginRequest& request) = 0;
    virtual Result<RefreshResponse> refresh(Channel& channel, const RefreshRequest& request) = 0;
    virtual Result<ChangePasswordResponse> change_password(
        Channel& channel, const CallMetadata& meta, const ChangePasswordRequest& request) = 0;

    virtual Result<ListReposResponse> list_repos(Channel& channel, const CallMetadata& meta,
                                                 const ListReposRequest& request) = 0;
    virtual Result<ListIssuesResponse> list_issues(Channel& channel, const CallMetadata& meta,
                                                   const ListIssuesRequest& request) = 0;
    // Return once the reply's headers have arrived; a trailers-only reply
    // with a non-OK status fails here.
    virtual Result<std::unique_ptr<RepoStateStream>> subscribe_repo_state(
        Channel& channel, const CallMetadata& meta, const SubscribeRepoStateRequest& request) = 0;
    virtual Result<std::unique_ptr<RepoIssuesStream>> subscribe_repo_issues(
        Channel& channel, const CallMetadata& meta, const SubscribeRepoIssuesRequest& request) = 0;

    virtual Result<ListAdminReposResponse> list_admin_repos(
        Channel& channel, const CallMetadata& meta, const ListAdminReposRequest& request) = 0;
    virtual Result<RepoResponse> create_repo(Channel& channel, const CallMetadata& meta,
                                             const CreateRepoRequest& request) = 0;
    virtual Result<RepoResponse> update_repo(Channel& channel, const CallMetadata& meta,
                                             const UpdateRepoRequest& request) = 0;
    virtual Result<RepoResponse> disable_repo(Channel& channel, const CallMetadata& meta,
                                              const DisableRepoRequest& request) = 0;
    virtual Result<RepoResponse> restore_repo(Channel& channel, const CallMetadata& meta,
                                              const RestoreRepoRequest& request) = 0;
    virtual Result<DeleteRepoResponse> delete_repo(Channel& channel, const CallMetadata& meta,
                                                   const DeleteRepoRequest& request) = 0;
    virtual Result<RepoResponse> set_repo_pat(Channel& channel, const CallMetadata& meta,
                                              const SetRepoPatRequest& request) = 0;
    virtual Result<RepoResponse> clear_repo_pat(Channel& channel, const CallMetadata& meta,
                                                const ClearRepoPatRequest& request) = 0;

    virtual Result<ListUsersResponse> list_users(Channel& channel, const CallMetadata& meta,
                                                 const ListUsersRequest& request) = 0;
    virtual Result<UserResponse> create_user(Channel& channel, const CallMetadata& meta,
                                             const CreateUserRequest& request) = 0;
    virtual Result<UserResponse> update_user(Channel& channel, const CallMetadata& meta,
                                             const UpdateUserRequest& request) = 0;
    virtual Result<UserResponse> disable_user(Channel& channel, const CallMetadata& meta,
                                              const DisableUserRequest& request) = 0;
    virtual Result<DeleteUserResponse> delete_user(Channel& channel, const CallMetadata& meta,
                                                   const DeleteUserRequest& request) = 0;

    // One GET of an http:// or https:// address (redirects followed, only to
    // those two schemes; certificates checked against the system store).
    // Any answer is a success, whatever its status; no answer is an error
    // carrying the HTTP client's message.
    virtual Result<HttpResponse> http_get(std::string_view url) = 0;
};

// The module's entry point, looked up by this name: returns the process's one
// Network, which lives until the process ends.
using NetworkEntry = Network* (*)();
inline constexpr const char* kNetworkEntryName = "telmoro_rpc_network";

// The network module, opened on first use (beside /proc/self/exe).
Result<Network*> network();

// True once network() has succeeded (or install_network was called).
bool network_loaded();

// Uses `impl` instead of opening the module (a process that links the
// module's code directly, such as the tests). Call before network().
void install_network(Network* impl);

// network()->http_get(url), for callers that need only the HTTP GET
// (server discovery).
Result<HttpResponse> http_get(std::string_view url);

}  // namespace telmoro::rpc
