/*
 * Implements the Network interface on gRPC's generic client API. Each RPC is named by its full
 * method path and carried as serialized bytes, so requests pass through to_proto and replies
 * through decode and from_proto. connect builds a TLS or plaintext channel, makes one connection
 * attempt and waits for READY. unary runs one call on a private completion queue and blocks until
 * it finishes. GrpcStream wraps a server-streaming call that the caller polls for events. Library
 * setup runs once through init_libraries. Received messages are size-checked and passed through
 * check_wire before protobuf parses them.
 */
#include "rpc/grpc_network.hpp"

#include <fmt/format.h>
#include <google/protobuf/stubs/logging.h>
#include <grpc/grpc.h>
#include <grpc/support/log.h>
#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/channel_arguments.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "net/endpoint.hpp"
#include "rpc/convert.hpp"
#include "rpc/http_get.hpp"
#include "rpc/status_text.hpp"
#include "rpc/trust_roots.hpp"
#include "rpc/wire_check.hpp"

namespace telmoro::rpc {
namespace {

// This is 4 MiB, which is 4194304 bytes. decode compares it with the received buffer's length.
constexpr std::size_t kMaxReceiveBytes = 4 * 1024 * 1024;

// grpc and protobuf write their own diagnostics to stderr; this program's
// standard error belongs to its own messages.
void quiet_log(gpr_log_func_args*) {}
void quiet_protobuf_log(google::protobuf::LogLevel, const char*, int, const std::string&) {}

// call_once makes repeated and concurrent calls run the setup only once. setenv with overwrite 0
// leaves a value already in the environment in place. The variable is set before grpc_init runs.
void init_libraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Child processes (git) are started while channels exist; grpc's fork
        // handlers would stall them.
        setenv("GRPC_ENABLE_FORK_SUPPORT", "false", 0);
        gpr_set_log_function(quiet_log);
        gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);
        google::protobuf::SetLogHandler(quiet_protobuf_log);
        grpc_init();
    });
}

// The only Channel type made here. unary, open_stream and the stream classes downcast with
// static_cast, so any Channel passed to them must come from GrpcNetwork::connect.
class GrpcChannel final : public Channel {
  public:
    explicit GrpcChannel(std::shared_ptr<grpc::Channel> ch) : channel(std::move(ch)) {}
    std::shared_ptr<grpc::Channel> channel;
};

// A metadata value may hold tab and the bytes 32..126 and 128..255.
bool valid_metadata_value(std::string_view value) {
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 127 || (c < 32 && c != '\t')) return false;
    }
    return true;
}

Status attach(grpc::ClientContext& ctx, const CallMetadata& meta) {
    // Authorization is the only header sent; when it is absent, the call carries no custom
    // metadata.
    if (meta.authorization) {
        if (!valid_metadata_value(*meta.authorization))
            return fail("failed to parse metadata value");
        ctx.AddMetadata("authorization", *meta.authorization);
    }
    return {};
}

// Headers come first, then trailers. grpc::string_ref does not own its bytes, so keys and values
// are copied out of the context. Trailers exist only after the call has finished, which is why an
// open stream passes false.
MetadataList reply_metadata(const grpc::ClientContext& ctx, bool with_trailers) {
    MetadataList out;
    auto add = [&out](const std::multimap<grpc::string_ref, grpc::string_ref>& m) {
        for (const auto& [k, v] : m)
            out.emplace_back(std::string(k.data(), k.size()), std::string(v.data(), v.size()));
    };
    add(ctx.GetServerInitialMetadata());
    if (with_trailers) add(ctx.GetServerTrailingMetadata());
    return out;
}

Error status_error(const grpc::Status& st, const MetadataList& meta) {
    return Error(status_text(static_cast<int>(st.error_code()), st.error_message(),
                             st.error_details(), meta));
}

// Used for errors raised locally, which have no server details to add.
Error made_error(grpc::StatusCode code, std::string_view message, const MetadataList& meta) {
    return Error(status_text(static_cast<int>(code), message, "", meta));
}

grpc::ByteBuffer to_buffer(const google::protobuf::Message& message) {
    std::string bytes;
    message.SerializeToString(&bytes);
    grpc::Slice slice(bytes);
    return grpc::ByteBuffer(&slice, 1);
}

// Dump gives the buffer as slices; they are joined into one contiguous string so check_wire and
// the parser see all the bytes.
std::string to_bytes(const grpc::ByteBuffer& buffer) {
    std::vector<grpc::Slice> slices;
    (void)buffer.Dump(&slices);
    std::string out;
    out.reserve(buffer.Length());
    for (const auto& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
    return out;
}

// Size limit, the validating pass, then the parser. The error is the text of
// the failed call.
template <class Proto>
Result<Proto> decode(const grpc::ByteBuffer& buffer, const MetadataList& meta) {
    // The size is checked before any bytes are copied. A 5 MiB reply fails here with OUT_OF_RANGE
    // and is never parsed.
    const std::size_t length = buffer.Length();
    if (length > kMaxReceiveBytes) {
        return fail(
            made_error(grpc::StatusCode::OUT_OF_RANGE,
                       fmt::format("Error, decoded message length too large: found {} bytes, "
                                   "the limit is: {} bytes",
                                   length, kMaxReceiveBytes),
                       meta));
    }
    const std::string bytes = to_bytes(buffer);
    // check_wire returns a description of the problem, or nothing. The description becomes the
    // message of an INTERNAL error.
    if (auto problem = check_wire(*Proto::descriptor(), bytes))
        return fail(made_error(grpc::StatusCode::INTERNAL, *problem, meta));
    Proto message;
    if (!message.ParseFromString(bytes))
        return fail(made_error(grpc::StatusCode::INTERNAL,
                               "failed to decode Protobuf message: invalid message", meta));
    return message;
}

// A blocking call built on the async API. Finish is the only operation queued, so one Next returns
// its completion. The queue is then shut down and drained, which gRPC requires before a
// CompletionQueue is destroyed. No deadline is set on ctx, so the wait lasts until the server or
// the channel ends the call.
template <class Response>
Result<Response> unary(Channel& channel, const CallMetadata& meta, const std::string& path,
                       const google::protobuf::Message& request) {
    grpc::ClientContext ctx;
    TELMORO_TRY(attach(ctx, meta));
    grpc::CompletionQueue cq;
    grpc::GenericStub stub(static_cast<GrpcChannel&>(channel).channel);
    auto call = stub.PrepareUnaryCall(&ctx, path, to_buffer(request), &cq);
    call->StartCall();
    grpc::ByteBuffer reply;
    grpc::Status status;
    call->Finish(&reply, &status, reinterpret_cast<void*>(1));
    void* tag = nullptr;
    bool ok = false;
    cq.Next(&tag, &ok);
    cq.Shutdown();
    while (cq.Next(&tag, &ok)) {
    }
    const MetadataList md = reply_metadata(ctx, true);
    if (!status.ok()) {
        // An empty reply shows up either as this INTERNAL status or as an OK status with no valid
        // buffer below. Both give the same "Missing response message." error.
        if (status.error_code() == grpc::StatusCode::INTERNAL &&
            status.error_message() == "No message returned for unary request")
            return fail(made_error(grpc::StatusCode::INTERNAL, "Missing response message.", md));
        return fail(status_error(status, md));
    }
    if (!reply.Valid())
        return fail(made_error(grpc::StatusCode::INTERNAL, "Missing response message.", md));
    // Only a successful call with a reply reaches decode, with headers and trailers included in
    // any error it reports.
    return decode<Response>(reply, md);
}

// One open server-streaming call with a completion queue of its own; at most
// one operation is outstanding at a time.
template <class Proto, class Event>
class GrpcStream final : public Stream<Event> {
  public:
    explicit GrpcStream(std::shared_ptr<grpc::Channel> channel) : channel_(std::move(channel)) {}

    // A call that is still running is cancelled first. Any outstanding read is then waited out,
    // since it completes after the cancel, and Finish is collected. Only after that is the queue
    // shut down and drained, so call_ and ctx_ are never destroyed with operations pending.
    ~GrpcStream() override {
        if (call_ && !finished_) {
            ctx_.TryCancel();
            if (read_pending_) wait();
            grpc::Status ignored;
            call_->Finish(&ignored, tag());
            wait();
        }
        cq_.Shutdown();
        void* t = nullptr;
        bool ok = false;
        while (cq_.Next(&t, &ok)) {
        }
    }

    // Each step waits for its own completion before the next is queued, because this class keeps
    // at most one operation outstanding. WriteLast sends the single request and closes the sending
    // side. The first read is started at once.
    Status open(const CallMetadata& meta, const std::string& path,
                const google::protobuf::Message& request) {
        TELMORO_TRY(attach(ctx_, meta));
        grpc::GenericStub stub(channel_);
        call_ = stub.PrepareCall(&ctx_, path, &cq_);
        call_->StartCall(tag());
        if (!wait()) return finish_failed_open();
        call_->WriteLast(to_buffer(request), grpc::WriteOptions(), tag());
        if (!wait()) return finish_failed_open();
        call_->ReadInitialMetadata(tag());
        if (!wait()) return finish_failed_open();
        start_read();
        // A trailers-only reply (an immediate error) is complete together
        // with its headers: report it as the failure to open.
        void* t = nullptr;
        bool ok = false;
        // A deadline of now makes this a non-blocking check of whether the first read has already
        // completed.
        if (cq_.AsyncNext(&t, &ok, std::chrono::system_clock::now()) ==
            grpc::CompletionQueue::GOT_EVENT) {
            read_pending_ = false;
            // ok false on this read means the stream ended straight away. finish_failed_open then
            // reports an error status as the failure, or an OK status as an empty stream, which
            // later polls see as End.
            if (!ok) return finish_failed_open();
            // The first message is already in buffer_; the next poll decodes it without waiting.
            have_item_ = true;
        }
        return {};
    }

    // When the timeout passes with no event, `out` is returned as it was default-constructed. Once
    // finished_ is set, every later poll returns End.
    Polled<Event> poll(std::chrono::nanoseconds timeout) override {
        Polled<Event> out;
        if (finished_) {
            out.kind = PollKind::End;
            return out;
        }
        if (!have_item_) {
            void* t = nullptr;
            bool ok = false;
            const auto deadline =
                std::chrono::system_clock::now() +
                std::chrono::duration_cast<std::chrono::system_clock::duration>(timeout);
            if (cq_.AsyncNext(&t, &ok, deadline) != grpc::CompletionQueue::GOT_EVENT) return out;
            read_pending_ = false;
            // A read completing with ok false means no more messages will come; Finish supplies
            // the final status, either End or Failed.
            if (!ok) return finish_stream();
        } else {
            have_item_ = false;
        }
        // Only headers are passed, since trailers do not exist while the call runs.
        auto decoded = decode<Proto>(buffer_, reply_metadata(ctx_, false));
        // A message that fails to decode cancels the call. This poll returns Failed, and later
        // polls return End because finished_ is set.
        if (!decoded) {
            ctx_.TryCancel();
            grpc::Status ignored;
            call_->Finish(&ignored, tag());
            wait();
            finished_ = true;
            out.kind = PollKind::Failed;
            out.error = decoded.error();
            return out;
        }
        out.kind = PollKind::Event;
        out.event = from_proto(*decoded);
        // The next read is started only after buffer_ has been decoded, because every read reuses
        // that buffer.
        start_read();
        return out;
    }

  private:
    // Every operation uses the same tag, which works only because one operation at most is
    // outstanding. The tag value is never examined.
    static void* tag() { return reinterpret_cast<void*>(1); }

    // Blocks with no deadline and returns the completed operation's ok flag.
    bool wait() {
        void* t = nullptr;
        bool ok = false;
        cq_.Next(&t, &ok);
        return ok;
    }

    void start_read() {
        buffer_.Clear();
        call_->Read(&buffer_, tag());
        read_pending_ = true;
    }

    // Marks the stream finished whatever the status, so the destructor and poll do not touch the
    // call again.
    grpc::Status finish() {
        grpc::Status status;
        call_->Finish(&status, tag());
        wait();
        finished_ = true;
        return status;
    }

    Status finish_failed_open() {
        const grpc::Status status = finish();
        // Because finish has set finished_, an empty stream needs no further cleanup.
        if (status.ok()) return {};  // ended at once with OK: an empty stream
        return fail(status_error(status, reply_metadata(ctx_, true)));
    }

    Polled<Event> finish_stream() {
        Polled<Event> out;
        const grpc::Status status = finish();
        if (status.ok()) {
            out.kind = PollKind::End;
        } else {
            out.kind = PollKind::Failed;
            out.error = status_error(status, reply_metadata(ctx_, true));
        }
        return out;
    }

    // Members are destroyed in reverse order, so buffer_ and call_ go before cq_, and cq_ before
    // ctx_.
    std::shared_ptr<grpc::Channel> channel_;
    grpc::ClientContext ctx_;
    grpc::CompletionQueue cq_;
    std::unique_ptr<grpc::GenericClientAsyncReaderWriter> call_;
    grpc::ByteBuffer buffer_;
    // read_pending_ is true while a Read is outstanding. have_item_ is true while buffer_ holds a
    // message received during open that has not been returned yet.
    bool read_pending_ = false;
    bool have_item_ = false;
    bool finished_ = false;
};

// If open fails, the unique_ptr destroys the stream. When attach failed, call_ is still null; when
// Finish already ran, finished_ is set. Either way the destructor only drains the queue.
template <class Proto, class Event>
Result<std::unique_ptr<Stream<Event>>> open_stream(Channel& channel, const CallMetadata& meta,
                                                   const std::string& path,
                                                   const google::protobuf::Message& request) {
    auto stream =
        std::make_unique<GrpcStream<Proto, Event>>(static_cast<GrpcChannel&>(channel).channel);
    TELMORO_TRY(stream->open(meta, path, request));
    return std::unique_ptr<Stream<Event>>(std::move(stream));
}

// A value of -1 removes gRPC's own message size limits. Retries are off, so a failed call is not
// repeated transparently. HTTP proxy use is off, so proxy environment variables are ignored. A
// keepalive time of INT_MAX turns keepalive pings off.
grpc::ChannelArguments channel_arguments() {
    grpc::ChannelArguments args;
    // A channel of its own, so a token refresh never rides on a connection
    // that another client of the same address holds.
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    // The 4 MiB limit is applied when decoding, with this program's text.
    args.SetMaxReceiveMessageSize(-1);
    args.SetMaxSendMessageSize(-1);
    // A lost connection is dialled again at the next call; after a failed
    // dial the channel retries on its own, at most once a second, instead of
    // backing off for minutes. (The minimum reconnect setting is grpc's
    // connect time-out; it keeps its default.)
    args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 100);
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 1000);
    args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
    args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
    args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, INT_MAX);
    return args;
}

// Why the first connection attempt failed, as the channel reports it to a
// call made while it is in TRANSIENT_FAILURE (the call fails at once, without
// reaching any server).
std::string connect_failure_reason(const std::shared_ptr<grpc::Channel>& channel) {
    grpc::ClientContext ctx;
    ctx.set_wait_for_ready(false);
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(2));
    grpc::CompletionQueue cq;
    grpc::GenericStub stub(channel);
    auto call = stub.PrepareUnaryCall(&ctx, "/telmoro.v1.RepoQueryService/ListRepos",
                                      to_buffer(pb::ListReposRequest()), &cq);
    call->StartCall();
    grpc::ByteBuffer reply;
    grpc::Status status;
    call->Finish(&reply, &status, reinterpret_cast<void*>(1));
    void* tag = nullptr;
    bool ok = false;
    cq.Next(&tag, &ok);
    cq.Shutdown();
    while (cq.Next(&tag, &ok)) {
    }
    if (status.ok() || status.error_message().empty()) return "connection failed";
    return status.error_message();
}

// The caller's limit less what its own steps took: whole seconds name it.
Error not_ready(std::chrono::milliseconds waited) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(waited).count();
    return Error(status_text(
        static_cast<int>(grpc::StatusCode::UNKNOWN),
        fmt::format("Service was not ready: connection not ready within {} s", seconds), "", {}));
}

class GrpcNetwork final : public Network {
  public:
    // The URL is parsed into an endpoint first. With TLS, a bundle of trust roots that holds no
    // certificate fails before any channel is made. GetState(true) starts the dial. IDLE and
    // CONNECTING simply wait for the next state change. TRANSIENT_FAILURE and SHUTDOWN fail at
    // once with the reason the channel reports. WaitForStateChange returns false at the deadline,
    // which gives the not-ready error.
    Result<std::shared_ptr<Channel>> connect(std::string_view grpc_url,
                                             std::chrono::milliseconds ready_within) override {
        auto endpoint = parse_endpoint(grpc_url);
        if (!endpoint) return fail(endpoint.error());
        std::shared_ptr<grpc::ChannelCredentials> creds;
        if (endpoint->tls) {
            grpc::SslCredentialsOptions options;
            options.pem_root_certs = trust_roots_pem();
            if (count_certificates(options.pem_root_certs) == 0)
                return fail(Error("transport error").add_cause("no native certs found"));
            creds = grpc::SslCredentials(options);
        } else {
            creds = grpc::InsecureChannelCredentials();
        }
        auto channel = grpc::CreateCustomChannel(endpoint->target, creds, channel_arguments());
        // Dial now and wait for the one attempt to succeed or fail, or for
        // the time to run out (a server that accepts and stays silent).
        const auto deadline = std::chrono::system_clock::now() + ready_within;
        grpc_connectivity_state state = channel->GetState(true);
        while (state != GRPC_CHANNEL_READY) {
            if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN)
                return fail(Error("transport error").add_cause(connect_failure_reason(channel)));
            if (!channel->WaitForStateChange(state, deadline)) return fail(not_ready(ready_within));
            state = channel->GetState(false);
        }
        return std::shared_ptr<Channel>(std::make_shared<GrpcChannel>(std::move(channel)));
    }

    // Login and Refresh pass empty metadata, so they never carry an authorization header.
    Result<LoginResponse> login(Channel& ch, const LoginRequest& r) override {
        return convert<pb::LoginResponse>(ch, {}, "/telmoro.v1.AuthService/Login", to_proto(r));
    }
    Result<RefreshResponse> refresh(Channel& ch, const RefreshRequest& r) override {
        return convert<pb::RefreshResponse>(ch, {}, "/telmoro.v1.AuthService/Refresh", to_proto(r));
    }
    Result<ChangePasswordResponse> change_password(Channel& ch, const CallMetadata& m,
                                                   const ChangePasswordRequest& r) override {
        // The reply is decoded, so a malformed reply still fails, but its content is dropped and
        // an empty record is returned.
        TELMORO_TRY(unary<pb::ChangePasswordResponse>(
            ch, m, "/telmoro.v1.AuthService/ChangePassword", to_proto(r)));
        return ChangePasswordResponse{};
    }
    Result<ListReposResponse> list_repos(Channel& ch, const CallMetadata& m,
                                         const ListReposRequest& r) override {
        return convert<pb::ListReposResponse>(ch, m, "/telmoro.v1.RepoQueryService/ListRepos",
                                              to_proto(r));
    }
    Result<ListIssuesResponse> list_issues(Channel& ch, const CallMetadata& m,
                                           const ListIssuesRequest& r) override {
        return convert<pb::ListIssuesResponse>(ch, m, "/telmoro.v1.RepoQueryService/ListIssues",
                                               to_proto(r));
    }
    Result<std::unique_ptr<RepoStateStream>> subscribe_repo_state(
        Channel& ch, const CallMetadata& m, const SubscribeRepoStateRequest& r) override {
        // init_libraries is repeated here; call_once makes the repeat a no-op.
        init_libraries();
        return open_stream<pb::RepoStateEvent, RepoStateEvent>(
            ch, m, "/telmoro.v1.RepoQueryService/SubscribeRepoState", to_proto(r));
    }
    Result<std::unique_ptr<RepoIssuesStream>> subscribe_repo_issues(
        Channel& ch, const CallMetadata& m, const SubscribeRepoIssuesRequest& r) override {
        init_libraries();
        return open_stream<pb::RepoIssuesEvent, RepoIssuesEvent>(
            ch, m, "/telmoro.v1.RepoQueryService/SubscribeRepoIssues", to_proto(r));
    }

    Result<ListAdminReposResponse> list_admin_repos(Channel& ch, const CallMetadata& m,
                                                    const ListAdminReposRequest& r) override {
        return convert<pb::ListAdminReposResponse>(
            ch, m, "/telmoro.v1.AdminRepoService/ListAdminRepos", to_proto(r));
    }
    Result<RepoResponse> create_repo(Channel& ch, const CallMetadata& m,
                                     const CreateRepoRequest& r) override {
        // The method name goes into the AdminRepoService path: "CreateRepo" becomes
        // "/telmoro.v1.AdminRepoService/CreateRepo".
        return repo_call<pb::CreateRepoResponse>(ch, m, "CreateRepo", to_proto(r));
    }
    Result<RepoResponse> update_repo(Channel& ch, const CallMetadata& m,
                                     const UpdateRepoRequest& r) override {
        return repo_call<pb::UpdateRepoResponse>(ch, m, "UpdateRepo", to_proto(r));
    }
    Result<RepoResponse> disable_repo(Channel& ch, const CallMetadata& m,
                                      const DisableRepoRequest& r) override {
        // The id-only records share one builder; the template argument picks the wire message.
        return repo_call<pb::DisableRepoResponse>(ch, m, "DisableRepo",
                                                  id_request<pb::DisableRepoRequest>(r.id));
    }
    Result<RepoResponse> restore_repo(Channel& ch, const CallMetadata& m,
                                      const RestoreRepoRequest& r) override {
        return repo_call<pb::RestoreRepoResponse>(ch, m, "RestoreRepo",
                                                  id_request<pb::RestoreRepoRequest>(r.id));
    }
    Result<DeleteRepoResponse> delete_repo(Channel& ch, const CallMetadata& m,
                                           const DeleteRepoRequest& r) override {
        // As with change_password, the reply is checked and then dropped.
        TELMORO_TRY(unary<pb::DeleteRepoResponse>(ch, m, "/telmoro.v1.AdminRepoService/DeleteRepo",
                                                  id_request<pb::DeleteRepoRequest>(r.id)));
        return DeleteRepoResponse{};
    }
    Result<RepoResponse> set_repo_pat(Channel& ch, const CallMetadata& m,
                                      const SetRepoPatRequest& r) override {
        return repo_call<pb::SetRepoPatResponse>(ch, m, "SetRepoPat", to_proto(r));
    }
    Result<RepoResponse> clear_repo_pat(Channel& ch, const CallMetadata& m,
                                        const ClearRepoPatRequest& r) override {
        return repo_call<pb::ClearRepoPatResponse>(ch, m, "ClearRepoPat",
                                                   id_request<pb::ClearRepoPatRequest>(r.id));
    }

    Result<ListUsersResponse> list_users(Channel& ch, const CallMetadata& m,
                                         const ListUsersRequest& r) override {
        return convert<pb::ListUsersResponse>(ch, m, "/telmoro.v1.AdminUserService/ListUsers",
                                              to_proto(r));
    }
    Result<UserResponse> create_user(Channel& ch, const CallMetadata& m,
                                     const CreateUserRequest& r) override {
        // The method name goes into the AdminUserService path, and user_response converts the
        // optional user.
        return user_call<pb::CreateUserResponse>(ch, m, "CreateUser", to_proto(r));
    }
    Result<UserResponse> update_user(Channel& ch, const CallMetadata& m,
                                     const UpdateUserRequest& r) override {
        return user_call<pb::UpdateUserResponse>(ch, m, "UpdateUser", to_proto(r));
    }
    Result<UserResponse> disable_user(Channel& ch, const CallMetadata& m,
                                      const DisableUserRequest& r) override {
        return user_call<pb::DisableUserResponse>(ch, m, "DisableUser",
                                                  id_request<pb::DisableUserRequest>(r.id));
    }
    Result<DeleteUserResponse> delete_user(Channel& ch, const CallMetadata& m,
                                           const DeleteUserRequest& r) override {
        TELMORO_TRY(unary<pb::DeleteUserResponse>(ch, m, "/telmoro.v1.AdminUserService/DeleteUser",
                                                  id_request<pb::DeleteUserRequest>(r.id)));
        return DeleteUserResponse{};
    }

    // Plain HTTP GET, used for discovery, goes through curl_get and not through gRPC.
    Result<HttpResponse> http_get(std::string_view url) override { return curl_get(url); }

  private:
    // The return type is whatever the from_proto overload for Proto returns. For example,
    // pb::ListUsersResponse gives Result<ListUsersResponse>.
    template <class Proto>
    static auto convert(Channel& ch, const CallMetadata& m, const std::string& path,
                        const google::protobuf::Message& request)
        -> Result<decltype(from_proto(Proto()))> {
        auto reply = unary<Proto>(ch, m, path, request);
        if (!reply) return fail(reply.error());
        return from_proto(*reply);
    }
    template <class Proto>
    static Result<RepoResponse> repo_call(Channel& ch, const CallMetadata& m,
                                          std::string_view method,
                                          const google::protobuf::Message& request) {
        auto reply =
            unary<Proto>(ch, m, fmt::format("/telmoro.v1.AdminRepoService/{}", method), request);
        if (!reply) return fail(reply.error());
        return repo_response(*reply);
    }
    template <class Proto>
    static Result<UserResponse> user_call(Channel& ch, const CallMetadata& m,
                                          std::string_view method,
                                          const google::protobuf::Message& request) {
        auto reply =
            unary<Proto>(ch, m, fmt::format("/telmoro.v1.AdminUserService/{}", method), request);
        if (!reply) return fail(reply.error());
        return user_response(*reply);
    }
};

}  // namespace

// Library setup runs before the instance is handed out. The instance is allocated once through a
// function-local static, which initialises safely across threads, and is kept for the life of the
// process.
Network* linked_network() {
    init_libraries();
    static GrpcNetwork* network = new GrpcNetwork();
    return network;
}

}  // namespace telmoro::rpc
