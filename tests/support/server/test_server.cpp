/*
 * An in-memory gRPC server for tests. A generic callback service creates one Reactor per incoming
 * call. Each reactor reads the single request and passes it, with the authorization metadata and
 * peer, to TestServer::handle. That method records the call, applies any hook set for the method,
 * and otherwise dispatches on the full method name in handle_locked, over maps of users, sessions,
 * repositories and hooks guarded by one recursive mutex. Unary calls get one write-and-finish.
 * Subscribe calls send initial metadata, register in streams_, and then relay events pushed by
 * tests until end, cancellation or destruction finishes them.
 */
#include "server/test_server.hpp"

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/support/byte_buffer.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <thread>

namespace telmoro::test {
namespace pb = ::telmoro::v1;

namespace {

// The two server-streaming paths. is_stream_method picks the streaming branch with them, and
// push_repo_state, push_repo_issues and the streaming checks in handle_locked compare against
// these full names.
constexpr const char* kStateMethod = "/telmoro.v1.RepoQueryService/SubscribeRepoState";
constexpr const char* kIssuesMethod = "/telmoro.v1.RepoQueryService/SubscribeRepoIssues";

// Wall-clock Unix seconds. They serve as token expiry, as a part of token strings and as message
// timestamps.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Absolute expiry as now plus ttl, saturating at INT64_MAX when the sum overflows, so a huge ttl
// yields a token that never expires instead of a time in the past. Example: now 1000 and ttl 3600
// give 4600.
std::int64_t expiry(std::int64_t ttl) {
    std::int64_t out = 0;
    return __builtin_add_overflow(now_seconds(), ttl, &out) ? INT64_MAX : out;
}

// Sets only the seconds field. On a freshly created timestamp the nanos stay zero.
void stamp(google::protobuf::Timestamp* t) {
    t->set_seconds(now_seconds());
}

// Joins every slice of the received buffer into one contiguous string so protobuf can parse it as
// one message.
std::string to_bytes(const grpc::ByteBuffer& buffer) {
    std::vector<grpc::Slice> slices;
    (void)buffer.Dump(&slices);
    std::string out;
    for (const auto& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
    return out;
}

// Builds a single-slice buffer from the serialized message for StartWrite or StartWriteAndFinish.
grpc::ByteBuffer to_buffer(const std::string& bytes) {
    grpc::Slice slice(bytes);
    return grpc::ByteBuffer(&slice, 1);
}

std::string lower(std::string s) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "https://github.com/Owner/Name.git" -> "owner/name".
std::string slug_from_url(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    // Strips one ".git" suffix, but only when something precedes it, so a bare ".git" is kept as
    // is.
    if (url.size() > 4 && url.ends_with(".git")) url.resize(url.size() - 4);
    const auto last = url.rfind('/');
    // With no slash, or only a leading one, the whole trimmed string becomes the slug, e.g. "Name"
    // gives "name".
    if (last == std::string::npos || last == 0) return lower(url);
    // Finds the slash before the last one. last - 1 cannot underflow because last > 0 here.
    const auto prev = url.rfind('/', last - 1);
    const auto start = prev == std::string::npos ? 0 : prev + 1;
    return lower(url.substr(start));
}

bool is_stream_method(const std::string& method) {
    return method == kStateMethod || method == kIssuesMethod;
}

}  // namespace

// ---- one call: a generic bidi reactor serving unary calls and server streams

class TestServer::Reactor final : public grpc::ServerGenericBidiReactor {
  public:
    // One reactor per call, created by Service::CreateReactor. It deletes itself in OnDone.
    // Reading the one request message starts at construction.
    Reactor(TestServer* server, grpc::GenericCallbackServerContext* ctx)
        : server_(server), ctx_(ctx), method_(ctx->method()) {
        StartRead(&request_);
    }

    // TestServer matches streams by these values. slug_ is filled only for issue subscriptions.
    const std::string& method() const { return method_; }
    const std::string& slug() const { return slug_; }

    // Called by TestServer with its own mutex held. Items are dropped once the stream is
    // finishing. Otherwise the item is queued and sent right away if no write is in flight and
    // initial metadata is done, since only one StartWrite may be outstanding at a time.
    void enqueue(std::string bytes) {
        std::lock_guard lock(mutex_);
        if (finishing_) return;
        queue_.push_back(std::move(bytes));
        write_next_locked();
    }

    // Stores the status instead of finishing while writes are queued or metadata is unsent, so
    // every event queued before end() is delivered before the status. write_next_locked sends the
    // stored status once the queue drains. Code 0 means OK.
    void end(int code, const std::string& message) {
        std::lock_guard lock(mutex_);
        if (finishing_) return;
        finishing_ = true;
        pending_finish_ = grpc::Status(static_cast<grpc::StatusCode>(code), message);
        if (!writing_ && queue_.empty() && ready_) {
            finished_ = true;
            Finish(*pending_finish_);
        }
    }

    void OnReadDone(bool ok) override {
        if (!ok) {
            // No message arrived, so the call ends without ever reaching handle.
            finish_now(grpc::Status(grpc::StatusCode::INTERNAL, "no request received"));
            return;
        }
        const std::string bytes = to_bytes(request_);
        std::optional<std::string> auth;
        const auto& md = ctx_->client_metadata();
        // The metadata value is copied into a std::string because client_metadata holds views into
        // the call's storage.
        if (auto it = md.find("authorization"); it != md.end())
            auth = std::string(it->second.data(), it->second.size());
        // handle takes TestServer's mutex. The reactor's own mutex is not held here, which keeps
        // the lock order TestServer-then-reactor.
        Reply reply = server_->handle(method_, bytes, auth, ctx_->peer());
        // A nonzero code comes from a hook or a handler error. The call ends with that status and
        // no message.
        if (reply.code != 0) {
            finish_now(grpc::Status(static_cast<grpc::StatusCode>(reply.code), reply.message));
            return;
        }
        // For subscribe methods that pass authorization, handle returns an empty reply. The stream
        // then opens by sending metadata, and registration waits for OnSendInitialMetadataDone.
        if (is_stream_method(method_)) {
            // Only issue streams record the requested slug, so push_repo_issues can target them.
            // State streams receive every push.
            if (method_ == kIssuesMethod) {
                pb::SubscribeRepoIssuesRequest r;
                r.ParseFromString(bytes);
                slug_ = r.slug();
            }
            StartSendInitialMetadata();
            return;
        }
        // Status OK with no message, as reply_without_message arranges for unary calls.
        if (!reply.bytes) {
            finish_now(grpc::Status::OK);
            return;
        }
        std::lock_guard lock(mutex_);
        // finished_ keeps a concurrent OnCancel from calling Finish a second time.
        if (finished_) return;
        finished_ = true;
        // The response buffer is a member because it must outlive the asynchronous write.
        response_ = to_buffer(*reply.bytes);
        StartWriteAndFinish(&response_, grpc::WriteOptions(), grpc::Status::OK);
    }

    void OnSendInitialMetadataDone(bool ok) override {
        // Metadata could not be sent, so the client is gone and the stream never registers.
        if (!ok) {
            finish_now(grpc::Status::CANCELLED);
            return;
        }
        {
            // The reactor lock is released before register_stream takes TestServer's mutex.
            // Holding both here would reverse the order used by push_raw and enqueue.
            std::lock_guard lock(mutex_);
            ready_ = true;
        }
        server_->register_stream(this);
        std::lock_guard lock(mutex_);
        // Sends anything already queued, or a stored finish. If enqueue has already started a
        // write, writing_ makes this a no-op.
        write_next_locked();
    }

    // Clears writing_ and moves to the next queued item. When the queue is empty and end() stored
    // a status, write_next_locked finishes instead. A failed write ends the call as CANCELLED.
    void OnWriteDone(bool ok) override {
        std::lock_guard lock(mutex_);
        writing_ = false;
        if (!ok) {
            finish_now(grpc::Status::CANCELLED);
            return;
        }
        write_next_locked();
    }

    // Every call must be finished, a cancelled one too, before OnDone comes.
    void OnCancel() override {
        // Discards queued events and marks the stream finishing so later enqueue and end calls do
        // nothing. When a write is in flight, Finish is not called here.
        std::lock_guard lock(mutex_);
        finishing_ = true;
        queue_.clear();
        if (!writing_) finish_now(grpc::Status::CANCELLED);
    }

    // The last callback for this call. Unregistering under TestServer's mutex means no push can
    // reach the reactor once it is freed.
    void OnDone() override {
        server_->unregister_stream(this);
        delete this;
    }

  private:
    // finished_ makes Finish run at most once across every path: end, cancel, failed write and
    // read failure. Callers may already hold mutex_, which is recursive.
    void finish_now(const grpc::Status& status) {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        finishing_ = true;
        Finish(status);
    }

    // Caller holds mutex_. Nothing is written before initial metadata is sent (ready_) or while a
    // write is pending.
    void write_next_locked() {
        if (!ready_ || writing_) return;
        if (queue_.empty()) {
            if (pending_finish_ && !finished_) {
                finished_ = true;
                Finish(*pending_finish_);
            }
            return;
        }
        // current_ holds the bytes until OnWriteDone, because StartWrite keeps only a pointer to
        // the buffer.
        current_ = to_buffer(queue_.front());
        queue_.pop_front();
        writing_ = true;
        StartWrite(&current_);
    }

    TestServer* server_;
    grpc::GenericCallbackServerContext* ctx_;
    std::string method_;
    std::string slug_;
    grpc::ByteBuffer request_;
    grpc::ByteBuffer response_;
    grpc::ByteBuffer current_;
    // Recursive because finish_now and write_next_locked relock it from methods that already hold
    // it.
    std::recursive_mutex mutex_;
    std::deque<std::string> queue_;
    // ready_ means initial metadata is sent. writing_ means a StartWrite is outstanding.
    // finishing_ means end or cancel was seen. finished_ means Finish was called.
    bool ready_ = false;
    bool writing_ = false;
    bool finishing_ = false;
    bool finished_ = false;
    std::optional<grpc::Status> pending_finish_;
};

// Generic service: every method path reaches it, so handle_locked alone decides which methods
// exist.
class TestServer::Service final : public grpc::CallbackGenericService {
  public:
    explicit Service(TestServer* server) : server_(server) {}
    grpc::ServerGenericBidiReactor* CreateReactor(
        grpc::GenericCallbackServerContext* ctx) override {
        // Ownership passes to the reactor, which frees itself in OnDone.
        return new Reactor(server_, ctx);
    }

  private:
    TestServer* server_;
};

// ---- lifecycle

TestServer::TestServer(ServerOptions options) : options_(std::move(options)) {
    service_ = std::make_unique<Service>(this);
    grpc::ServerBuilder builder;
    std::shared_ptr<grpc::ServerCredentials> creds;
    // TLS is served only when both key and certificate are set. Otherwise the server uses
    // plaintext.
    if (options_.tls_key_pem && options_.tls_cert_pem) {
        grpc::SslServerCredentialsOptions ssl;
        ssl.pem_key_cert_pairs.push_back({*options_.tls_key_pem, *options_.tls_cert_pem});
        creds = grpc::SslServerCredentials(ssl);
    } else {
        creds = grpc::InsecureServerCredentials();
    }
    // Port 0 lets the system choose. BuildAndStart writes the bound port into port_, and a zero
    // afterwards means binding failed.
    builder.AddListeningPort("127.0.0.1:" + std::to_string(options_.port), creds, &port_);
    // -1 lifts the message size limit in both directions.
    builder.SetMaxReceiveMessageSize(-1);
    builder.SetMaxSendMessageSize(-1);
    builder.RegisterCallbackGenericService(service_.get());
    server_ = builder.BuildAndStart();
    if (!server_ || port_ == 0) throw std::runtime_error("test server could not start");
}

TestServer::~TestServer() {
    {
        std::lock_guard lock(mutex_);
        // The loop walks a copy because a stream ending under the lock may unregister at once,
        // erasing from streams_.
        const auto open = streams_;
        for (Reactor* r : open) r->end(0, "");
    }
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
    server_->Wait();
}

void TestServer::set_advertised_urls(std::string grpc_url, std::string web_url) {
    std::lock_guard lock(mutex_);
    advertised_grpc_url_ = std::move(grpc_url);
    advertised_web_url_ = std::move(web_url);
}

std::string TestServer::url() const {
    // The scheme follows only from whether a certificate was configured.
    return std::string(options_.tls_cert_pem ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(port_);
}

// ---- seeding

std::int64_t TestServer::add_user(const std::string& username, const std::string& password,
                                  bool is_admin, std::vector<std::string> repos) {
    std::lock_guard lock(mutex_);
    // Users, repositories and sessions share one id counter, so ids are unique across kinds. For
    // example, a first add_user gets 1 and the following add_repo gets 2.
    const std::int64_t id = next_id_++;
    User& u = users_[id];
    u.summary.set_id(id);
    u.summary.set_username(username);
    for (auto& r : repos) u.summary.add_repos(std::move(r));
    u.summary.set_is_admin(is_admin);
    stamp(u.summary.mutable_created_at());
    stamp(u.summary.mutable_updated_at());
    u.password = password;
    return id;
}

std::int64_t TestServer::add_repo(const std::string& slug, const std::string& display_name) {
    std::lock_guard lock(mutex_);
    const std::int64_t id = next_id_++;
    Repo& r = repos_[id];
    auto& s = r.summary;
    s.set_id(id);
    s.set_slug(slug);
    // An empty display name falls back to the slug.
    s.set_display_name(display_name.empty() ? slug : display_name);
    s.set_url("https://github.com/" + slug);
    // "owner/name" yields owner "owner" and name "name". A slug without a slash gets an empty
    // owner and the whole slug as its name.
    const auto slash = slug.find('/');
    s.set_owner(slash == std::string::npos ? "" : slug.substr(0, slash));
    s.set_name(slash == std::string::npos ? slug : slug.substr(slash + 1));
    s.set_sync_branch("telmoro-sync");
    s.set_jsonl_filename(".telmoro/issues.jsonl");
    s.set_enabled(true);
    // Seeded repositories start as "ok", whereas CreateRepo starts them as "pending".
    s.set_status("ok");
    stamp(s.mutable_inserted_at());
    stamp(s.mutable_updated_at());
    return id;
}

pb::AdminRepoSummary& TestServer::repo(std::int64_t id) {
    // Takes no lock. at() throws std::out_of_range for an unknown id.
    return repos_.at(id).summary;
}

void TestServer::add_issue(const std::string& slug, pb::IssueSummary issue) {
    std::lock_guard lock(mutex_);
    // Matches the slug exactly, case included, and throws when no repository has it.
    Repo* r = find_repo(slug);
    if (r == nullptr) throw std::runtime_error("no repository " + slug);
    r->issues.push_back(std::move(issue));
}

Tokens TestServer::open_session(const std::string& username) {
    std::lock_guard lock(mutex_);
    // Makes tokens just as Login does, but without checking the password.
    User* u = find_user(username);
    if (u == nullptr) throw std::runtime_error("no user " + username);
    return new_session_locked(u->summary.id());
}

// ---- hooks

void TestServer::fail_method(const std::string& method, int code, const std::string& message) {
    std::lock_guard lock(mutex_);
    // Hooks are kept per full method name. handle checks status, then raw, then no_message, so a
    // status hook wins when several are set on the same method.
    hooks_[method].status = std::make_pair(code, message);
}

void TestServer::raw_reply(const std::string& method, std::string bytes) {
    std::lock_guard lock(mutex_);
    hooks_[method].raw = std::move(bytes);
}

void TestServer::reply_without_message(const std::string& method) {
    std::lock_guard lock(mutex_);
    hooks_[method].no_message = true;
}

void TestServer::clear_hooks() {
    std::lock_guard lock(mutex_);
    // Removes every hook at once. Hooks for single methods cannot be cleared separately.
    hooks_.clear();
}

void TestServer::expire_access_token(const std::string& access_token) {
    std::lock_guard lock(mutex_);
    for (auto& [id, s] : sessions_) {
        // An expiry of 0 fails authenticate's expiry check. Refresh never checks access expiry, so
        // the session can still be refreshed.
        if (s.access_token == access_token) s.access_expires_at = 0;
    }
}

void TestServer::revoke_session(std::int64_t session_id) {
    std::lock_guard lock(mutex_);
    // An unknown id is ignored. A revoked session fails both authenticate and Refresh.
    if (auto it = sessions_.find(session_id); it != sessions_.end()) it->second.revoked = true;
}

// ---- streams

void TestServer::register_stream(Reactor* reactor) {
    std::lock_guard lock(mutex_);
    // Only reactors that have sent initial metadata are here, so open_streams counts only fully
    // opened streams.
    streams_.insert(reactor);
}

void TestServer::unregister_stream(Reactor* reactor) {
    std::lock_guard lock(mutex_);
    streams_.erase(reactor);
}

void TestServer::push_repo_state(const pb::RepoStateEvent& event) {
    push_raw(kStateMethod, event.SerializeAsString());
}

void TestServer::push_repo_issues(const std::string& slug, const pb::RepoIssuesEvent& event) {
    std::lock_guard lock(mutex_);
    const std::string bytes = event.SerializeAsString();
    for (Reactor* r : streams_) {
        // Compares against the slug exactly as the client sent it in its subscribe request.
        if (r->method() == kIssuesMethod && r->slug() == slug) r->enqueue(bytes);
    }
}

void TestServer::push_raw(const std::string& method, std::string bytes) {
    std::lock_guard lock(mutex_);
    // Takes TestServer's mutex, then each reactor's mutex inside enqueue: the lock order every
    // path keeps.
    for (Reactor* r : streams_) {
        if (r->method() == method) r->enqueue(bytes);
    }
}

void TestServer::end_streams(const std::string& method, int code, const std::string& message) {
    std::lock_guard lock(mutex_);
    // A copy, since ending a stream may unregister it while the set is being walked.
    const auto open = streams_;
    for (Reactor* r : open) {
        if (r->method() == method) r->end(code, message);
    }
}

int TestServer::open_streams(const std::string& method) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(streams_.begin(), streams_.end(),
                                          [&](const Reactor* r) { return r->method() == method; }));
}

bool TestServer::wait_for_streams(const std::string& method, int n, int timeout_ms) const {
    // Polls every 5 ms and returns true at once if enough streams are already open.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (open_streams(method) < n) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// ---- observation

std::vector<CallRecord> TestServer::calls() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so later calls do not change the snapshot.
    return calls_;
}

std::vector<CallRecord> TestServer::calls_of(const std::string& method) const {
    std::lock_guard lock(mutex_);
    std::vector<CallRecord> out;
    for (const auto& c : calls_) {
        if (c.method == method) out.push_back(c);
    }
    return out;
}

void TestServer::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// ---- the service

std::string TestServer::next_token(const char* kind) {
    // Yields strings like "access-3-<seconds>". One counter serves both kinds, so each token
    // differs from every other even within the same second. Caller holds mutex_.
    return std::string(kind) + "-" + std::to_string(++token_counter_) + "-" +
           std::to_string(now_seconds());
}

Tokens TestServer::new_session_locked(std::int64_t user_id) {
    // Caller holds mutex_. expires_in reports the ttl, not the absolute expiry stored in the
    // session.
    const std::int64_t id = next_id_++;
    Session& s = sessions_[id];
    s.id = id;
    s.user_id = user_id;
    s.access_token = next_token("access");
    s.refresh_token = next_token("refresh");
    s.access_expires_at = expiry(options_.access_ttl_seconds);
    return {s.access_token, s.refresh_token, id, options_.access_ttl_seconds};
}

TestServer::Repo* TestServer::find_repo(const std::string& slug) {
    for (auto& [id, r] : repos_) {
        // Linear scan returning the first repository whose slug matches exactly.
        if (r.summary.slug() == slug) return &r;
    }
    return nullptr;
}

TestServer::Repo* TestServer::find_repo(std::int64_t id) {
    auto it = repos_.find(id);
    return it == repos_.end() ? nullptr : &it->second;
}

TestServer::User* TestServer::find_user(std::int64_t id) {
    auto it = users_.find(id);
    return it == users_.end() ? nullptr : &it->second;
}

TestServer::User* TestServer::find_user(const std::string& username) {
    for (auto& [id, u] : users_) {
        if (u.summary.username() == username) return &u;
    }
    return nullptr;
}

pb::RepoSummary TestServer::repo_summary(const Repo& repo) const {
    pb::RepoSummary s;
    s.set_id(repo.summary.id());
    s.set_slug(repo.summary.slug());
    s.set_display_name(repo.summary.display_name());
    s.set_url(repo.summary.url());
    s.set_sync_branch(repo.summary.sync_branch());
    s.set_enabled(repo.summary.enabled());
    s.set_status(repo.summary.status());
    // Counts issues whose status is neither "closed" nor "wont_fix". Statuses open, closed and
    // in_progress give open 2 and total 3.
    std::int64_t open = 0;
    for (const auto& i : repo.issues) {
        if (i.status() != "closed" && i.status() != "wont_fix") ++open;
    }
    s.set_open_count(open);
    s.set_total_count(static_cast<std::int64_t>(repo.issues.size()));
    if (repo.summary.has_last_successful_sync())
        *s.mutable_last_successful_sync() = repo.summary.last_successful_sync();
    return s;
}

const TestServer::User* TestServer::authenticate(const std::optional<std::string>& auth,
                                                 Reply& reply) {
    // The "Bearer " prefix is matched case-sensitively. A session that matches the token but is
    // revoked or expired is skipped, and the scan goes on.
    if (auth && auth->starts_with("Bearer ")) {
        // 7 is the length of "Bearer ".
        const std::string token = auth->substr(7);
        for (const auto& [id, s] : sessions_) {
            if (s.access_token != token || s.revoked || s.access_expires_at <= now_seconds())
                continue;
            const User* u = find_user(s.user_id);
            if (u != nullptr && !u->summary.disabled()) return u;
        }
    }
    // Any failure, whether missing header, unknown token, expiry, revocation or a disabled or
    // deleted user, gives the same status and message.
    reply = {grpc::StatusCode::UNAUTHENTICATED, "invalid or missing token", std::nullopt};
    return nullptr;
}

TestServer::Reply TestServer::handle(const std::string& method, const std::string& request,
                                     const std::optional<std::string>& auth,
                                     const std::string& peer) {
    std::lock_guard lock(mutex_);
    // Every call is recorded before hooks apply, so failed and hooked calls also appear in
    // calls().
    calls_.push_back({method, auth, peer, request});
    if (auto it = hooks_.find(method); it != hooks_.end()) {
        const Hook& h = it->second;
        if (h.status) return {h.status->first, h.status->second, std::nullopt};
        if (h.raw) return {0, "", *h.raw};
        if (h.no_message) return {0, "", std::nullopt};
    }
    return handle_locked(method, request, auth);
}

namespace {

template <class M>
bool parse(const std::string& bytes, M& message) {
    return message.ParseFromString(bytes);
}

}  // namespace

// Caller holds mutex_. Login and Refresh need no token. Everything after them requires a valid
// access token, and administration calls also require is_admin.
TestServer::Reply TestServer::handle_locked(const std::string& method, const std::string& request,
                                            const std::optional<std::string>& auth) {
    const auto ok = [](const google::protobuf::Message& m) {
        return Reply{0, "", m.SerializeAsString()};
    };
    const auto status = [](grpc::StatusCode code, std::string message) {
        return Reply{code, std::move(message), std::nullopt};
    };
    const Reply bad_request = status(grpc::StatusCode::INVALID_ARGUMENT, "malformed request");

    // ---- AuthService
    if (method == "/telmoro.v1.AuthService/Login") {
        pb::LoginRequest r;
        if (!parse(request, r)) return bad_request;
        User* u = find_user(r.username());
        // Unknown user, wrong password and disabled account all produce the same status and
        // message.
        if (u == nullptr || u->password != r.password() || u->summary.disabled())
            return status(grpc::StatusCode::UNAUTHENTICATED, "invalid username or password");
        const Tokens t = new_session_locked(u->summary.id());
        pb::LoginResponse out;
        out.set_access_token(t.access_token);
        out.set_refresh_token(t.refresh_token);
        out.set_session_id(t.session_id);
        out.set_expires_in(t.expires_in);
        out.set_grpc_url(advertised_grpc_url_);
        out.set_web_url(advertised_web_url_);
        return ok(out);
    }
    if (method == "/telmoro.v1.AuthService/Refresh") {
        pb::RefreshRequest r;
        if (!parse(request, r)) return bad_request;
        for (auto& [id, s] : sessions_) {
            // Rotation: each successful refresh spends the old token. Presenting a spent token
            // revokes the session that spent it. Example: refreshing with R1 returns R2 and spends
            // R1. Reusing R1 revokes the session, and R2 then fails with "session revoked".
            if (s.spent_refresh_tokens.contains(r.refresh_token())) {
                s.revoked = true;
                return status(grpc::StatusCode::UNAUTHENTICATED,
                              "refresh token reuse detected; session revoked");
            }
            if (s.refresh_token != r.refresh_token()) continue;
            if (s.revoked) return status(grpc::StatusCode::UNAUTHENTICATED, "session revoked");
            s.spent_refresh_tokens.insert(s.refresh_token);
            s.access_token = next_token("access");
            s.refresh_token = next_token("refresh");
            s.access_expires_at = expiry(options_.access_ttl_seconds);
            pb::RefreshResponse out;
            out.set_access_token(s.access_token);
            out.set_refresh_token(s.refresh_token);
            out.set_session_id(s.id);
            out.set_expires_in(options_.access_ttl_seconds);
            return ok(out);
        }
        return status(grpc::StatusCode::UNAUTHENTICATED, "invalid refresh token");
    }

    Reply denied;
    const User* user = authenticate(auth, denied);
    if (user == nullptr) return denied;

    if (method == "/telmoro.v1.AuthService/ChangePassword") {
        pb::ChangePasswordRequest r;
        if (!parse(request, r)) return bad_request;
        // A mutable lookup, because authenticate returns a const pointer. The user was just found,
        // so it exists.
        User* u = find_user(user->summary.id());
        if (u->password != r.current_password())
            return status(grpc::StatusCode::INVALID_ARGUMENT, "current password is incorrect");
        u->password = r.new_password();
        return ok(pb::ChangePasswordResponse());
    }

    // ---- RepoQueryService
    const auto may_see = [&](const Repo& repo) {
        // Admins see every repository. Other users see only slugs listed exactly in their repos.
        if (user->summary.is_admin()) return true;
        const auto& rs = user->summary.repos();
        return std::find(rs.begin(), rs.end(), repo.summary.slug()) != rs.end();
    };
    if (method == "/telmoro.v1.RepoQueryService/ListRepos") {
        pb::ListReposResponse out;
        for (const auto& [id, r] : repos_) {
            if (may_see(r)) *out.add_repos() = repo_summary(r);
        }
        return ok(out);
    }
    // Subscriptions get the same lookup and visibility check. An empty reply lets OnReadDone open
    // the stream, while NOT_FOUND ends it before it opens.
    if (method == "/telmoro.v1.RepoQueryService/ListIssues" || method == kIssuesMethod) {
        pb::ListIssuesRequest r;  // same shape as SubscribeRepoIssuesRequest
        if (!parse(request, r)) return bad_request;
        Repo* repo = find_repo(r.slug());
        if (repo == nullptr || !may_see(*repo))
            return status(grpc::StatusCode::NOT_FOUND, "repository not found");
        if (method == kIssuesMethod) return {};
        pb::ListIssuesResponse out;
        for (const auto& i : repo->issues) *out.add_issues() = i;
        return ok(out);
    }
    // State streams need only a valid token and are not filtered per user.
    if (method == kStateMethod) return {};

    // ---- administration
    if (!user->summary.is_admin())
        return status(grpc::StatusCode::PERMISSION_DENIED, "admin access required");
    // The generic lambda accepts each response type that has a repo field. It copies the full
    // admin summary into that field.
    const auto repo_reply = [&](auto response, const Repo& repo) {
        *response.mutable_repo() = repo.summary;
        return ok(response);
    };
    const auto user_reply = [&](auto response, const User& u) {
        *response.mutable_user() = u.summary;
        return ok(response);
    };
    // These replies are built once and returned by several branches below.
    const Reply no_repo = status(grpc::StatusCode::NOT_FOUND, "repository not found");
    const Reply no_user = status(grpc::StatusCode::NOT_FOUND, "user not found");

    if (method == "/telmoro.v1.AdminRepoService/ListAdminRepos") {
        pb::ListAdminReposResponse out;
        // Lists every repository, disabled ones included, with the full admin summary.
        for (const auto& [id, r] : repos_) *out.add_repos() = r.summary;
        return ok(out);
    }
    if (method == "/telmoro.v1.AdminRepoService/CreateRepo") {
        pb::CreateRepoRequest r;
        if (!parse(request, r)) return bad_request;
        // The slug comes from the URL and is lowercased, so URLs that differ only in case are
        // reported as ALREADY_EXISTS.
        const std::string slug = slug_from_url(r.url());
        if (find_repo(slug) != nullptr)
            return status(grpc::StatusCode::ALREADY_EXISTS, "repository already exists");
        const std::int64_t id = next_id_++;
        Repo& repo = repos_[id];
        auto& s = repo.summary;
        s.set_id(id);
        s.set_slug(slug);
        s.set_display_name(r.display_name());
        s.set_url(r.url());
        const auto slash = slug.find('/');
        s.set_owner(slash == std::string::npos ? "" : slug.substr(0, slash));
        s.set_name(slash == std::string::npos ? slug : slug.substr(slash + 1));
        s.set_sync_branch(r.sync_branch().empty() ? "telmoro-sync" : r.sync_branch());
        s.set_jsonl_filename(r.jsonl_filename().empty() ? ".telmoro/issues.jsonl"
                                                        : r.jsonl_filename());
        s.set_enabled(true);
        // has_pat_override follows whether a non-empty pat was given. The pat is stored only on
        // Repo, never in the summary.
        s.set_has_pat_override(!r.pat().empty());
        s.set_status("pending");
        stamp(s.mutable_inserted_at());
        stamp(s.mutable_updated_at());
        repo.pat = r.pat();
        return repo_reply(pb::CreateRepoResponse(), repo);
    }
    if (method == "/telmoro.v1.AdminRepoService/UpdateRepo") {
        pb::UpdateRepoRequest r;
        if (!parse(request, r)) return bad_request;
        Repo* repo = find_repo(r.id());
        if (repo == nullptr) return no_repo;
        // An empty field keeps the current value, so UpdateRepo cannot clear a field.
        if (!r.display_name().empty()) repo->summary.set_display_name(r.display_name());
        if (!r.sync_branch().empty()) repo->summary.set_sync_branch(r.sync_branch());
        if (!r.jsonl_filename().empty()) repo->summary.set_jsonl_filename(r.jsonl_filename());
        stamp(repo->summary.mutable_updated_at());
        return repo_reply(pb::UpdateRepoResponse(), *repo);
    }
    if (method == "/telmoro.v1.AdminRepoService/DisableRepo" ||
        method == "/telmoro.v1.AdminRepoService/RestoreRepo") {
        pb::DisableRepoRequest r;  // same shape as RestoreRepoRequest
        if (!parse(request, r)) return bad_request;
        Repo* repo = find_repo(r.id());
        if (repo == nullptr) return no_repo;
        // Both methods share the request shape. Restoring re-enables the repository with status
        // "pending", and disabling sets "disabled".
        const bool restore = method.ends_with("RestoreRepo");
        repo->summary.set_enabled(restore);
        repo->summary.set_status(restore ? "pending" : "disabled");
        if (restore) return repo_reply(pb::RestoreRepoResponse(), *repo);
        return repo_reply(pb::DisableRepoResponse(), *repo);
    }
    if (method == "/telmoro.v1.AdminRepoService/DeleteRepo") {
        pb::DeleteRepoRequest r;
        if (!parse(request, r)) return bad_request;
        // erase returns the number removed. Zero means the id was unknown, and the repository's
        // issues go with it.
        if (repos_.erase(r.id()) == 0) return no_repo;
        return ok(pb::DeleteRepoResponse());
    }
    if (method == "/telmoro.v1.AdminRepoService/SetRepoPat") {
        pb::SetRepoPatRequest r;
        if (!parse(request, r)) return bad_request;
        Repo* repo = find_repo(r.id());
        if (repo == nullptr) return no_repo;
        repo->pat = r.pat();
        // Setting an empty pat is the same as clearing it.
        repo->summary.set_has_pat_override(!r.pat().empty());
        return repo_reply(pb::SetRepoPatResponse(), *repo);
    }
    if (method == "/telmoro.v1.AdminRepoService/ClearRepoPat") {
        pb::ClearRepoPatRequest r;
        if (!parse(request, r)) return bad_request;
        Repo* repo = find_repo(r.id());
        if (repo == nullptr) return no_repo;
        repo->pat.clear();
        repo->summary.set_has_pat_override(false);
        return repo_reply(pb::ClearRepoPatResponse(), *repo);
    }
    if (method == "/telmoro.v1.AdminUserService/ListUsers") {
        pb::ListUsersResponse out;
        for (const auto& [id, u] : users_) *out.add_users() = u.summary;
        return ok(out);
    }
    if (method == "/telmoro.v1.AdminUserService/CreateUser") {
        pb::CreateUserRequest r;
        if (!parse(request, r)) return bad_request;
        // Usernames must be unique here, matched case-sensitively.
        if (find_user(r.username()) != nullptr)
            return status(grpc::StatusCode::ALREADY_EXISTS, "user already exists");
        const std::int64_t id = next_id_++;
        User& u = users_[id];
        u.summary.set_id(id);
        u.summary.set_username(r.username());
        *u.summary.mutable_repos() = r.repos();
        u.summary.set_is_admin(r.is_admin());
        stamp(u.summary.mutable_created_at());
        stamp(u.summary.mutable_updated_at());
        u.password = r.password();
        return user_reply(pb::CreateUserResponse(), u);
    }
    if (method == "/telmoro.v1.AdminUserService/UpdateUser") {
        pb::UpdateUserRequest r;
        if (!parse(request, r)) return bad_request;
        User* u = find_user(r.id());
        if (u == nullptr) return no_user;
        // An empty password keeps the old one. Repos and is_admin are always replaced, so a
        // request without repos empties the list.
        if (!r.password().empty()) u->password = r.password();
        *u->summary.mutable_repos() = r.repos();
        u->summary.set_is_admin(r.is_admin());
        stamp(u->summary.mutable_updated_at());
        return user_reply(pb::UpdateUserResponse(), *u);
    }
    if (method == "/telmoro.v1.AdminUserService/DisableUser") {
        pb::DisableUserRequest r;
        if (!parse(request, r)) return bad_request;
        User* u = find_user(r.id());
        if (u == nullptr) return no_user;
        // Existing sessions stop working at once, because authenticate and Login both check
        // disabled.
        u->summary.set_disabled(true);
        return user_reply(pb::DisableUserResponse(), *u);
    }
    if (method == "/telmoro.v1.AdminUserService/DeleteUser") {
        pb::DeleteUserRequest r;
        if (!parse(request, r)) return bad_request;
        // The user's sessions remain, but authenticate finds no user for them, so their tokens are
        // rejected.
        if (users_.erase(r.id()) == 0) return no_user;
        return ok(pb::DeleteUserResponse());
    }
    // Only admins reach this point. Non-admins get PERMISSION_DENIED for any unknown method
    // instead.
    return status(grpc::StatusCode::UNIMPLEMENTED, "unknown method " + method);
}

}  // namespace telmoro::test
