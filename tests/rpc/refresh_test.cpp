// Token renewal inside get_creds: when it happens, where it goes, what its
// failures say.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fixture.hpp"
#include "net/grpc_client.hpp"
#include "server/discovery_http.hpp"

namespace telmoro::test {
namespace {

using rpc::GrpcClient;

// These are full gRPC method paths, which are the keys the test server's `calls_of` records under.
constexpr const char* kRefresh = "/telmoro.v1.AuthService/Refresh";
constexpr const char* kListRepos = "/telmoro.v1.RepoQueryService/ListRepos";

// Leaves most of a second before the clock's seconds change, so that a
// stored expiry and the check in the call see the same "now".
void align_to_second() {
    // `into` is the part of the current second already elapsed. At 12.300 s, `into` is 0.300 s, so
    // the sleep lasts 0.705 s and wakes at 13.005 s, leaving about 995 ms in that second.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto into = now - std::chrono::duration_cast<std::chrono::seconds>(now);
    std::this_thread::sleep_for(std::chrono::seconds(1) - into + std::chrono::milliseconds(5));
}

class RefreshTest : public ServerFixture {
  protected:
    // The second address points at port 1, where no web server answers. On failure the test is
    // flagged but a default client is returned, so the test body can still run.
    GrpcClient client() {
        auto c = GrpcClient::connect(server().url(), "http://127.0.0.1:1", kAlias);
        EXPECT_TRUE(c.has_value());
        return c ? *c : GrpcClient{};
    }
    // Runs one call that is expected to fail and returns its error text. It returns an empty
    // string if the call unexpectedly succeeds.
    std::string refresh_error() {
        auto r = client().list_repos();
        EXPECT_FALSE(r.has_value());
        return r ? "" : r.error().message();
    }
};

// Renewal happens when 60 seconds or fewer remain. With 61 s left no Refresh is sent and the
// stored token is untouched; with exactly 60 s left one Refresh is sent.
TEST_F(RefreshTest, RenewsAtSixtySecondsLeftButNotAtSixtyOne) {
    const Tokens t = server().open_session("root");
    GrpcClient c = client();
    // Aligning first keeps the `now` used to store the expiry and the `now` seen inside
    // `list_repos` in the same second, so 61 cannot slip to 60.
    align_to_second();
    save_tokens(t, util::unix_now() + 61);
    ASSERT_TRUE(c.list_repos().has_value());
    EXPECT_TRUE(server().calls_of(kRefresh).empty());
    EXPECT_EQ(stored_credentials().access_token, t.access_token);

    align_to_second();
    const std::int64_t before = util::unix_now();
    save_tokens(t, before + 60);
    ASSERT_TRUE(c.list_repos().has_value());
    ASSERT_EQ(server().calls_of(kRefresh).size(), 1u);
    const config::Credentials renewed = stored_credentials();
    EXPECT_NE(renewed.access_token, t.access_token);
    EXPECT_NE(renewed.refresh_token, t.refresh_token);
    EXPECT_EQ(renewed.session_id, t.session_id);
    // The new expiry must lie between the renewal's start plus 3600 and its end plus 3600.
    EXPECT_GE(renewed.expires_at, before + 3600);
    EXPECT_LE(renewed.expires_at, util::unix_now() + 3600);
    // The call that needed the renewal went on with the new token.
    EXPECT_EQ(server().calls_of(kListRepos).back().authorization, "Bearer " + renewed.access_token);
}

TEST_F(RefreshTest, RenewalUsesItsOwnConnectionToTheConfiguredAddress) {
    // The client dials another server, as with --grpc; the renewal still goes
    // to the configured one, on a connection of its own.
    TestServer other;
    // An expiry 10 s in the past forces a renewal on the first call.
    login_as("root", -10);
    auto c = GrpcClient::connect(other.url(), "", kAlias);
    ASSERT_TRUE(c.has_value());
    (void)c->list_repos();
    // The Refresh reaches the configured server, while ListRepos reaches only the dialled one.
    EXPECT_EQ(server().calls_of(kRefresh).size(), 1u);
    EXPECT_TRUE(other.calls_of(kRefresh).empty());
    EXPECT_EQ(other.calls_of(kListRepos).size(), 1u);

    // Same server for both: the Refresh and the call come from two sockets.
    save_tokens(server().open_session("root"), util::unix_now() - 10);
    // This client dials the same server that is configured.
    GrpcClient own = client();
    ASSERT_TRUE(own.list_repos().has_value());
    const auto refreshes = server().calls_of(kRefresh);
    const auto lists = server().calls_of(kListRepos);
    ASSERT_EQ(refreshes.size(), 2u);
    ASSERT_FALSE(lists.empty());
    // Different peer addresses show that the Refresh and the call used separate sockets.
    EXPECT_NE(refreshes.back().peer, lists.back().peer);
}

TEST_F(RefreshTest, RefusalsBecomeTheirMessages) {
    const std::string revoked =
        "Session revoked on server 't' (token reuse detected).\nRun `telmoro login --server t` to "
        "re-authenticate.";

    // A refresh token already spent: the server revokes the session.
    Tokens t = server().open_session("root");
    // Spending the refresh token here leaves the stored copy already used.
    ASSERT_TRUE(client().refresh(t.refresh_token).has_value());
    // An expiry of now is inside the 60 s window, so the next call renews with the spent token.
    save_tokens(t, util::unix_now());
    EXPECT_EQ(refresh_error(), revoked);
    EXPECT_EQ(stored_credentials().refresh_token, t.refresh_token);  // nothing written

    // "revoked" wins over the Unauthenticated code.
    server().fail_method(kRefresh, 16, "session revoked by admin");
    EXPECT_EQ(refresh_error(), revoked);

    // A message about expiry yields the expired text, with a sessions link built from the
    // configured server URL.
    server().fail_method(kRefresh, 16, "refresh token expired");
    EXPECT_EQ(refresh_error(),
              "Session expired on server 't'.\n  Check your API sessions at "
              "http://127.0.0.1:1/settings/sessions\n"
              "Run `telmoro login --server t` to re-authenticate.");
    // The trailing slash is not trimmed here, so the link reads `1//settings/sessions`.
    configure(server().url(), "http://127.0.0.1:1/");
    EXPECT_EQ(refresh_error(),
              "Session expired on server 't'.\n  Check your API sessions at "
              "http://127.0.0.1:1//settings/sessions\n"
              "Run `telmoro login --server t` to re-authenticate.");

    // Code 14 (Unavailable) falls to the generic text, which embeds the full status text.
    // ListRepos is never sent after any failed renewal.
    server().fail_method(kRefresh, 14, "maintenance");
    const std::string failed = refresh_error();
    EXPECT_TRUE(
        failed.starts_with("Token refresh failed on server 't': status: Unavailable, message: "
                           "\"maintenance\", details: [], metadata: {"))
        << failed;
    EXPECT_TRUE(server().calls_of(kListRepos).empty());
}

TEST_F(RefreshTest, ConfigurationProblemsStopBeforeAnyRequest) {
    save_tokens(server().open_session("root"), 0);
    GrpcClient c = client();
    // The client still refers to alias "t", which this configuration no longer contains.
    config::MultiConfig other;
    other.active = "u";
    other.servers["u"] = config::ServerEntry{"http://x", server().url(), ""};
    ASSERT_TRUE(config::save_config(other).has_value());
    EXPECT_EQ(c.list_repos().error().message(), "Server 't' not found in config");

    // With both addresses empty, the error is raised before dialling.
    configure("", "");
    EXPECT_EQ(c.list_repos().error().message(),
              "No server URL configured for 't'. Run `telmoro login --server t`.");
    // No request of any method reached the test server in either case.
    EXPECT_TRUE(server().calls().empty());
}

// An empty gRPC address makes the renewal fetch `/api/discovery` from the server URL. The trailing
// slash is dropped there, unlike in the sessions link. The 404 status does not stop the body being
// used.
TEST_F(RefreshTest, EntryWithoutGrpcAddressIsDiscoveredAndSaved) {
    DiscoveryServer discovery("{\"grpc_url\":\"" + server().url() + "\"}", 404);
    configure("", discovery.url() + "/");
    save_tokens(server().open_session("root"), 0);
    // Refresh is made to fail, yet the discovered address is already saved in the config.
    server().fail_method(kRefresh, 14, "not now");
    EXPECT_FALSE(client().list_repos().has_value());
    EXPECT_EQ(discovery.last_request_line(), "GET /api/discovery HTTP/1.1");
    auto cfg = config::load_config();
    ASSERT_TRUE(cfg.has_value());
    EXPECT_EQ(cfg->servers.at(kAlias).grpc_url, server().url());

    // The next renewal uses the saved address without asking again.
    server().clear_hooks();
    // After the hooks are cleared the renewal succeeds, and discovery still counts one request.
    ASSERT_TRUE(client().list_repos().has_value());
    EXPECT_EQ(discovery.requests(), 1);
}

// `now + INT64_MAX` would overflow, so the stored expiry is clamped to INT64_MAX.
TEST_F(RefreshTest, HugeLifetimeSaturates) {
    ServerOptions forever;
    forever.access_ttl_seconds = INT64_MAX;
    // This replaces the server made by the fixture, so SetUp's user and config are redone for the
    // new one.
    server_ = std::make_unique<TestServer>(forever);
    server().add_user("root", "root-pw", true);
    configure(server().url(), "http://127.0.0.1:1");
    save_tokens(server().open_session("root"), 0);
    ASSERT_TRUE(client().list_repos().has_value());
    EXPECT_EQ(stored_credentials().expires_at, INT64_MAX);
}

}  // namespace
}  // namespace telmoro::test
