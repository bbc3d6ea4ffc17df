// An in-memory telmoro.v1 server on 127.0.0.1 for tests and the demo program:
// users, sessions with rotating refresh tokens, repositories with issues, both
// streams, every administration call, and hooks to make it misbehave.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "telmoro/v1/admin_repo.pb.h"
#include "telmoro/v1/admin_user.pb.h"
#include "telmoro/v1/auth.pb.h"
#include "telmoro/v1/common.pb.h"
#include "telmoro/v1/repo_query.pb.h"

namespace grpc {
class Server;
class Status;
}  // namespace grpc

namespace telmoro::test {

struct ServerOptions {
    // PEM key and certificate: serve TLS (ALPN h2) instead of plain HTTP/2.
    std::optional<std::string> tls_key_pem;
    std::optional<std::string> tls_cert_pem;
    int port = 0;  // 0: a free port
    std::int64_t access_ttl_seconds = 3600;
};

// One call as the server saw it.
struct CallRecord {
    std::string method;  // e.g. "/telmoro.v1.RepoQueryService/ListRepos"
    std::optional<std::string> authorization;
    std::string peer;     // "ipv4:127.0.0.1:<client port>": one per connection
    std::string request;  // the request's bytes
};

struct Tokens {
    std::string access_token;
    std::string refresh_token;
    std::int64_t session_id = 0;
    std::int64_t expires_in = 0;
};

class TestServer {
  public:
    explicit TestServer(ServerOptions options = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https://).
    std::string url() const;

    // ---- seeding
    std::int64_t add_user(const std::string& username, const std::string& password,
                          bool is_admin = false, std::vector<std::string> repos = {});
    // A repository with this slug; its other fields derived from it.
    std::int64_t add_repo(const std::string& slug, const std::string& display_name = "");
    telmoro::v1::AdminRepoSummary& repo(std::int64_t id);  // hold lock() while changing it
    void add_issue(const std::string& slug, telmoro::v1::IssueSummary issue);
    // A session for the user, as a Login would make it.
    Tokens open_session(const std::string& username);

    // ---- hooks
    // Answers calls of `method` with this status (until cleared).
    void fail_method(const std::string& method, int code, const std::string& message);
    // Answers calls of `method` with these bytes as the reply (until cleared).
    void raw_reply(const std::string& method, std::string bytes);
    // Answers calls of `method` with status OK and no message.
    void reply_without_message(const std::string& method);
    void clear_hooks();
    // The access token stops being accepted ("invalid or missing token").
    void expire_access_token(const std::string& access_token);
    void revoke_session(std::int64_t session_id);

    // ---- streams
    // Sends an event to every open repository-state stream.
    void push_repo_state(const telmoro::v1::RepoStateEvent& event);
    // Sends an event to every open issue stream of `slug`.
    void push_repo_issues(const std::string& slug, const telmoro::v1::RepoIssuesEvent& event);
    // Sends raw bytes as the next item of every open stream of `method`.
    void push_raw(const std::string& method, std::string bytes);
    // Ends every open stream of `method` with this status (0 = OK).
    void end_streams(const std::string& method, int code = 0, const std::string& message = "");
    // Number of open streams of `method`.
    int open_streams(const std::string& method) const;
    // Waits until at least `n` streams of `method` are open (false on time-out).
    bool wait_for_streams(const std::string& method, int n, int timeout_ms = 5000) const;

    // ---- observation
    std::vector<CallRecord> calls() const;
    std::vector<CallRecord> calls_of(const std::string& method) const;
    void clear_calls();

    // What Login reports as the server's gRPC and web addresses.
    void set_advertised_urls(std::string grpc_url, std::string web_url);

    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }

    class Reactor;
    class Service;

  private:
    friend class Reactor;
    friend class Service;

    struct User {
        telmoro::v1::UserSummary summary;
        std::string password;
    };
    struct Session {
        std::int64_t id = 0;
        std::int64_t user_id = 0;
        std::string access_token;
        std::string refresh_token;
        std::int64_t access_expires_at = 0;
        std::set<std::string> spent_refresh_tokens;
        bool revoked = false;
    };
    struct Repo {
        telmoro::v1::AdminRepoSummary summary;
        std::string pat;
        std::vector<telmoro::v1::IssueSummary> issues;
    };
    struct Hook {
        std::optional<std::pair<int, std::string>> status;
        std::optional<std::string> raw;
        bool no_message = false;
    };

    // One call's outcome: a status, or OK with zero or one message.
    struct Reply {
        int code = 0;
        std::string message;
        std::optional<std::string> bytes;
    };

    Reply handle(const std::string& method, const std::string& request,
                 const std::optional<std::string>& auth, const std::string& peer);
    Reply handle_locked(const std::string& method, const std::string& request,
                        const std::optional<std::string>& auth);
    const User* authenticate(const std::optional<std::string>& auth, Reply& reply);
    Tokens new_session_locked(std::int64_t user_id);
    std::string next_token(const char* kind);
    Repo* find_repo(const std::string& slug);
    Repo* find_repo(std::int64_t id);
    User* find_user(std::int64_t id);
    User* find_user(const std::string& username);
    telmoro::v1::RepoSummary repo_summary(const Repo& repo) const;

    void register_stream(Reactor* reactor);
    void unregister_stream(Reactor* reactor);

    ServerOptions options_;
    std::unique_ptr<Service> service_;
    std::unique_ptr<grpc::Server> server_;
    int port_ = 0;

    // Recursive: a stream ended under the lock may report its end at once.
    mutable std::recursive_mutex mutex_;
    std::string advertised_grpc_url_;
    std::string advertised_web_url_;
    std::map<std::int64_t, User> users_;
    std::map<std::int64_t, Session> sessions_;
    std::map<std::int64_t, Repo> repos_;
    std::map<std::string, Hook> hooks_;
    std::vector<CallRecord> calls_;
    std::set<Reactor*> streams_;
    std::int64_t next_id_ = 1;
    std::uint64_t token_counter_ = 0;
};

}  // namespace telmoro::test
