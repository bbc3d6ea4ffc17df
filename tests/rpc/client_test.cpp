// GrpcClient against the in-process test server: connecting, the call frame,
// failed-call texts, decoding limits and the two streams.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "fixture.hpp"
#include "net/grpc_client.hpp"
#include "server/self_signed.hpp"

namespace telmoro::test {
namespace {

using rpc::GrpcClient;
using rpc::PollKind;
namespace pb = ::telmoro::v1;

constexpr const char* kListIssues = "/telmoro.v1.RepoQueryService/ListIssues";
constexpr const char* kListRepos = "/telmoro.v1.RepoQueryService/ListRepos";
constexpr const char* kStateStream = "/telmoro.v1.RepoQueryService/SubscribeRepoState";
constexpr const char* kIssueStream = "/telmoro.v1.RepoQueryService/SubscribeRepoIssues";

// Polls until something other than Pending arrives (or two seconds pass).
template <class Stream>
auto next_item(Stream& stream) {
    // The two-second deadline returns a Pending item instead of looping forever, so a missing
    // event fails the caller's assertion rather than hanging the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        auto item = stream.poll(std::chrono::milliseconds(1));
        if (item.kind != PollKind::Pending || std::chrono::steady_clock::now() > until) return item;
    }
}

class ClientTest : public ServerFixture {
  protected:
    // Connects to the fixture server under kAlias. On failure the error text is recorded as a test
    // failure and a default-constructed GrpcClient is returned so the test body can still run to
    // its own assertions.
    GrpcClient connect() {
        auto client = GrpcClient::connect(server().url(), "http://127.0.0.1:1", kAlias);
        EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().message());
        return client ? *client : GrpcClient{};
    }
};

// Connecting is eager: a closed port fails inside GrpcClient::connect itself with the generic
// "transport error", and the underlying reason is kept in causes().
TEST_F(ClientTest, RefusedPortFailsAtConnectWithTransportError) {
    const int port = server().port();
    // Destroying the server frees its port, so the following connect to that same port is refused.
    server_.reset();
    auto client = GrpcClient::connect("http://127.0.0.1:" + std::to_string(port), "", kAlias);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().message(), "transport error");
    ASSERT_FALSE(client.error().causes().empty());
}

TEST_F(ClientTest, AddressesThatAreNotUrisFailWithTheParserText) {
    EXPECT_EQ(GrpcClient::connect("", "", kAlias).error().message(), "empty string");
    EXPECT_EQ(GrpcClient::connect("http://exa mple", "", kAlias).error().message(),
              "invalid uri character");
    EXPECT_EQ(GrpcClient::connect("https://", "", kAlias).error().message(), "transport error");
}

// login_as runs before connect, so the client sees stored tokens. Each of the six calls is
// checked: Login and Refresh carry no authorization header, and every other call carries "Bearer "
// plus the stored access token.
TEST_F(ClientTest, EveryCallButLoginAndRefreshCarriesTheBearerToken) {
    const Tokens t = login_as();
    GrpcClient client = connect();
    server().add_repo("acme/widgets");
    ASSERT_TRUE(client.list_repos().has_value());
    ASSERT_TRUE(client.list_issues("acme/widgets").has_value());
    ASSERT_TRUE(client.admin_list_users().has_value());
    ASSERT_TRUE(client.admin_list_repos().has_value());
    ASSERT_TRUE(client.login("root", "root-pw", std::nullopt).has_value());
    ASSERT_TRUE(client.refresh(t.refresh_token).has_value());
    for (const auto& call : server().calls()) {
        if (call.method.ends_with("/Login") || call.method.ends_with("/Refresh")) {
            EXPECT_FALSE(call.authorization.has_value()) << call.method;
        } else {
            EXPECT_EQ(call.authorization, "Bearer " + t.access_token) << call.method;
        }
    }
    // Exactly six recorded calls: one per client call above, and no extra hidden call.
    EXPECT_EQ(server().calls().size(), 6u);
}

// With no label argument, the request goes out with client "cli" and an empty label. Only the
// prefix of the failed-login text is compared, because the metadata map after "metadata: {" varies
// from run to run.
TEST_F(ClientTest, LoginSendsTheCliRequestWithoutACredentialFile) {
    GrpcClient client = connect();
    client.alias = "_temp";
    auto reply = client.login("root", "root-pw", std::nullopt);
    ASSERT_TRUE(reply.has_value()) << reply.error().message();
    EXPECT_FALSE(reply->access_token.empty());
    EXPECT_EQ(reply->expires_in, 3600);
    pb::LoginRequest sent;
    ASSERT_TRUE(
        sent.ParseFromString(server().calls_of("/telmoro.v1.AuthService/Login").at(0).request));
    EXPECT_EQ(sent.client(), "cli");
    EXPECT_EQ(sent.label(), "");

    auto wrong = client.login("root", "nope", "CLI: host");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_TRUE(
        wrong.error().message().starts_with("status: Unauthenticated, message: \"invalid username "
                                            "or password\", details: [], metadata: {"))
        << wrong.error().message();
}

// No login_as here, so the first call fails with the not-logged-in text naming the alias. The test
// then stores a token that cannot be sent in a header and checks that neither the unary call nor
// the stream subscription reaches the server.
TEST_F(ClientTest, MissingCredentialsAndUnsendableTokensSendNothing) {
    GrpcClient client = connect();
    auto none = client.list_repos();
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(),
              "Not logged in on server 't'. Run `telmoro login --server t` first.");

    Tokens t = login_as();
    // A newline is not allowed in an HTTP header value, so building the authorization header fails
    // on the client side.
    t.access_token += "\nx";
    // The expiry is set an hour ahead, unlike the refresh test's past expiry, so the altered token
    // is the one put into the header.
    save_tokens(t, util::unix_now() + 3600);
    auto bad = client.list_issues("acme/widgets");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "failed to parse metadata value");
    auto stream = client.subscribe_repo_state();
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error().message(), "failed to parse metadata value");
    EXPECT_TRUE(server().calls().empty());
}

// The server rejects an expired token with Unauthenticated. The client reports that status as text
// and does not retry or refresh.
TEST_F(ClientTest, ServerStatusBecomesTheFailedCallTextAndIsNotRetried) {
    const Tokens t = login_as();
    GrpcClient client = connect();
    server().expire_access_token(t.access_token);
    auto reply = client.list_issues("acme/widgets");
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(reply.error().message().starts_with(
        "status: Unauthenticated, message: \"invalid or missing token\", details: [], metadata: {"))
        << reply.error().message();
    // Exactly one recorded call, and the stored access token is unchanged, so no Refresh happened.
    EXPECT_EQ(server().calls().size(), 1u);
    EXPECT_EQ(stored_credentials().access_token, t.access_token);
}

TEST_F(ClientTest, ReplyThatCannotBeDecodedFailsTheWholeCall) {
    login_as();
    GrpcClient client = connect();
    pb::ListIssuesResponse reply;
    reply.add_issues()->set_id("a-1");
    auto* bad = reply.add_issues();
    bad->set_id("a-2");
    bad->add_comments()->set_text("ok");
    std::string bytes = reply.SerializeAsString();
    // "ok" is replaced by two other bytes, so the length prefixes of the comment, the issue and
    // the reply stay correct. Only the UTF-8 check fails, not the framing.
    bytes.replace(bytes.find("ok"), 2, std::string("o\xfe", 2));
    server().raw_reply(kListIssues, bytes);
    auto issues = client.list_issues("acme/widgets");
    ASSERT_FALSE(issues.has_value());
    // The decode error lists the field path innermost first, Comment.text then
    // IssueSummary.comments then ListIssuesResponse.issues, and even the valid first issue is lost
    // because the whole call fails.
    EXPECT_TRUE(issues.error().message().starts_with(
        "status: Internal, message: \"failed to decode Protobuf message: Comment.text: "
        "IssueSummary.comments: "
        "ListIssuesResponse.issues: invalid string value: data is not UTF-8 encoded\""))
        << issues.error().message();

    // A known field with another wire type.
    server().raw_reply(kListRepos, std::string("\x08\x01", 2));
    // The error is searched for anywhere in the text rather than as a prefix, since only the field
    // path and the wire-type clause are pinned down.
    auto repos = client.list_repos();
    ASSERT_FALSE(repos.has_value());
    EXPECT_NE(repos.error().message().find(
                  "ListReposResponse.repos: invalid wire type: Varint (expected LengthDelimited)"),
              std::string::npos)
        << repos.error().message();
}

// The receive limit is 4194304 bytes (4 MiB): a reply of exactly that size decodes, and one byte
// more fails with OutOfRange.
TEST_F(ClientTest, ReceiveLimitIsFourMebibytes) {
    login_as();
    GrpcClient client = connect();
    // One unknown field 15 (key 0x7a), its length as a four-byte varint.
    const auto message_of = [](std::size_t total) {
        // total is 1 key byte plus a fixed 4-byte length plus the payload, so the payload is total
        // - 5. For 4194304 the payload is 4194299 bytes.
        std::uint64_t v = total - 5;
        std::string bytes = "\x7a";
        // Each of the first three length bytes takes the low 7 bits and sets the continuation bit
        // 0x80. A fixed four-byte varint keeps the header at 5 bytes for both sizes tested.
        for (int i = 0; i < 3; ++i) {
            bytes += static_cast<char>((v & 0x7f) | 0x80);
            v >>= 7;
        }
        // The last byte holds the remaining bits, v >> 21, without the continuation bit. For
        // 4194299 that is 1, and it is also 1 for 4194300.
        bytes += static_cast<char>(v);
        bytes.append(total - 5, 'x');
        return bytes;
    };
    server().raw_reply(kListRepos, message_of(4194304));
    auto fits = client.list_repos();
    EXPECT_TRUE(fits.has_value()) << fits.error().message();

    server().raw_reply(kListRepos, message_of(4194305));
    auto too_big = client.list_repos();
    ASSERT_FALSE(too_big.has_value());
    EXPECT_TRUE(too_big.error().message().starts_with(
        "status: OutOfRange, message: \"Error, decoded message length too large: found 4194305 "
        "bytes, the limit "
        "is: 4194304 bytes\""))
        << too_big.error().message();
}

// A reply with no message body fails with Internal "Missing response message.". An empty but
// well-formed reply for a call that returns a single object decodes with the object field unset,
// and the client turns that into its own "missing … in response" text.
TEST_F(ClientTest, ReplyWithoutMessageAndSingleObjectWithoutObject) {
    login_as();
    GrpcClient client = connect();
    server().reply_without_message(kListRepos);
    auto repos = client.list_repos();
    ASSERT_FALSE(repos.has_value());
    EXPECT_TRUE(repos.error().message().starts_with(
        "status: Internal, message: \"Missing response message.\""))
        << repos.error().message();

    server().raw_reply("/telmoro.v1.AdminRepoService/SetRepoPat", "");
    auto pat = client.admin_set_pat(1, "secret");
    ASSERT_FALSE(pat.has_value());
    EXPECT_EQ(pat.error().message(), "missing repo in response");
    server().raw_reply("/telmoro.v1.AdminUserService/DisableUser", "");
    EXPECT_EQ(client.admin_disable_user(1).error().message(), "missing user in response");
    // A present but empty object is a summary with defaults.
    server().raw_reply("/telmoro.v1.AdminRepoService/DisableRepo", std::string("\x0a\x00", 2));
    auto empty = client.admin_disable_repo(1);
    ASSERT_TRUE(empty.has_value()) << empty.error().message();
    // A present but empty nested object converts to a default AdminRepoSummary, not an error.
    EXPECT_EQ(*empty, rpc::AdminRepoSummary{});
}

// The first call opens a connection to the old server. After the restart on the same port, the
// next call must reach the new server, which records exactly one ListRepos call.
TEST_F(ClientTest, CallAfterServerRestartUsesAFreshConnection) {
    login_as();
    GrpcClient client = connect();
    ASSERT_TRUE(client.list_repos().has_value());
    const int port = server().port();
    ServerOptions same_port;
    same_port.port = port;
    server_.reset();
    server_ = std::make_unique<TestServer>(same_port);
    server().add_user("root", "root-pw", true);
    // The new server does not know the old session; what matters is that the
    // call reached it.
    auto reply = client.list_repos();
    ASSERT_FALSE(reply.has_value());
    EXPECT_NE(reply.error().message().find("Unauthenticated"), std::string::npos)
        << reply.error().message();
    EXPECT_EQ(server().calls_of(kListRepos).size(), 1u);
}

TEST_F(ClientTest, StateStreamDeliversEventsThenTheEnd) {
    login_as();
    GrpcClient client = connect();
    auto stream = client.subscribe_repo_state();
    ASSERT_TRUE(stream.has_value()) << stream.error().message();
    // Waiting until the server counts one open subscription ensures the pushed event has a
    // subscriber. Before anything is pushed, poll reports Pending.
    ASSERT_TRUE(server().wait_for_streams(kStateStream, 1));
    EXPECT_EQ((*stream)->poll(std::chrono::milliseconds(1)).kind, PollKind::Pending);

    pb::RepoStateEvent event;
    event.set_repo_id(4);
    event.set_slug("acme/widgets");
    event.set_open_count(3);
    event.mutable_last_successful_sync()->set_seconds(1700000000);
    server().push_repo_state(event);
    auto item = next_item(**stream);
    ASSERT_EQ(item.kind, PollKind::Event);
    EXPECT_EQ(item.event.repo_id, 4);
    EXPECT_EQ(item.event.slug, "acme/widgets");
    EXPECT_EQ(item.event.open_count, 3);
    // Only seconds were set on the protobuf timestamp, so nanos converts to 0.
    EXPECT_EQ(item.event.last_successful_sync, (rpc::Timestamp{1700000000, 0}));

    server().end_streams(kStateStream);
    // After the server ends the stream, poll reports End, and it keeps reporting End on later
    // polls.
    EXPECT_EQ(next_item(**stream).kind, PollKind::End);
    EXPECT_EQ((*stream)->poll(std::chrono::milliseconds(1)).kind, PollKind::End);
}

TEST_F(ClientTest, StreamEndedWithErrorYieldsOneFailure) {
    login_as();
    server().add_repo("acme/widgets");
    GrpcClient client = connect();
    auto stream = client.subscribe_repo_issues("acme/widgets");
    ASSERT_TRUE(stream.has_value()) << stream.error().message();
    ASSERT_TRUE(server().wait_for_streams(kIssueStream, 1));
    pb::RepoIssuesEvent event;
    event.set_slug("acme/widgets");
    event.add_issues()->set_id("w-1");
    server().push_repo_issues("acme/widgets", event);
    auto first = next_item(**stream);
    ASSERT_EQ(first.kind, PollKind::Event);
    ASSERT_EQ(first.event.issues.size(), 1u);
    EXPECT_EQ(first.event.issues[0].id, "w-1");

    // The server ends the stream with code 14 and a message. The client reports this as one Failed
    // item with the Unavailable status text, and the next poll gives End.
    server().end_streams(kIssueStream, 14, "going away");
    auto failed = next_item(**stream);
    ASSERT_EQ(failed.kind, PollKind::Failed);
    EXPECT_TRUE(failed.error.message().starts_with("status: Unavailable, message: \"going away\""))
        << failed.error.message();
    EXPECT_EQ(next_item(**stream).kind, PollKind::End);
}

TEST_F(ClientTest, UndecodableStreamItemEndsTheStreamWithTheDecodeFailure) {
    login_as();
    GrpcClient client = connect();
    auto stream = client.subscribe_repo_state();
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE(server().wait_for_streams(kStateStream, 1));
    // A raw item the client cannot decode is pushed straight onto the stream, bypassing the typed
    // event.
    server().push_raw(kStateStream, std::string("\x12\x02\xff\xfe", 4));  // slug, not UTF-8
    auto item = next_item(**stream);
    ASSERT_EQ(item.kind, PollKind::Failed);
    EXPECT_TRUE(
        item.error.message().starts_with("status: Internal, message: \"failed to decode Protobuf "
                                         "message: RepoStateEvent.slug: invalid string "
                                         "value: data is not UTF-8 encoded\""))
        << item.error.message();
    // After the decode failure the stream is finished on the client, and the server side is
    // expected to close too, checked through either a wait for zero open streams or the current
    // count.
    EXPECT_EQ((*stream)->poll(std::chrono::milliseconds(1)).kind, PollKind::End);
    EXPECT_TRUE(server().wait_for_streams(kStateStream, 0) ||
                server().open_streams(kStateStream) == 0);
}

// connect runs before any login because it needs no credentials. Subscribing with an expired token
// fails when the stream is opened, not on the first poll.
TEST_F(ClientTest, RefusedSubscriptionFailsToOpenAndDroppingAStreamCancelsIt) {
    GrpcClient client = connect();
    const Tokens t = login_as();
    server().expire_access_token(t.access_token);
    auto refused = client.subscribe_repo_state();
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().message().starts_with("status: Unauthenticated"))
        << refused.error().message();

    login_as();
    {
        auto stream = client.subscribe_repo_state();
        ASSERT_TRUE(stream.has_value());
        ASSERT_TRUE(server().wait_for_streams(kStateStream, 1));
    }
    // The stream object was destroyed at the end of the block above. Its server-side subscription
    // is expected to close within three seconds, polled every 5 ms.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (server().open_streams(kStateStream) > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(server().open_streams(kStateStream), 0);
}

class TlsClientTest : public ServerFixture {
  protected:
    static ServerOptions tls() {
        // The key pair is generated once and kept in a static, so the constructor and the test
        // body both see the same certificate from tls().
        static const KeyAndCert pair = make_self_signed();
        ServerOptions o;
        o.tls_key_pem = pair.key_pem;
        o.tls_cert_pem = pair.cert_pem;
        return o;
    }
    TlsClientTest() : ServerFixture(tls()) {}
};

TEST_F(TlsClientTest, TrustsACertificateGivenThroughSslCertFile) {
    const auto cert = home_.path() / "server.pem";
    // The server certificate is written as PEM into the test's home directory so SSL_CERT_FILE can
    // point at it.
    std::ofstream(cert) << *tls().tls_cert_pem;
    login_as();
    {
        // The system store does not know this certificate.
        ScopedEnv no_file("SSL_CERT_FILE", std::nullopt);
        ScopedEnv no_dir("SSL_CERT_DIR", std::nullopt);
        auto untrusted = GrpcClient::connect(server().url(), "", kAlias);
        ASSERT_FALSE(untrusted.has_value());
        EXPECT_EQ(untrusted.error().message(), "transport error");
    }
    // With SSL_CERT_FILE naming the server's own certificate, the TLS handshake succeeds and a
    // call over https works.
    ScopedEnv file("SSL_CERT_FILE", cert.string());
    auto client = GrpcClient::connect(server().url(), "", kAlias);
    ASSERT_TRUE(client.has_value())
        << client.error().message() << ": "
        << (client.error().causes().empty() ? "" : client.error().causes()[0]);
    EXPECT_TRUE(server().url().starts_with("https://"));
    auto repos = client->list_repos();
    EXPECT_TRUE(repos.has_value()) << repos.error().message();
}

}  // namespace
}  // namespace telmoro::test
