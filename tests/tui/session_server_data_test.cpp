// The interface's loads and live streams against in-process test servers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "rpc/fixture.hpp"
#include "tui/app/app.hpp"

namespace telmoro::test {
namespace {

using namespace std::chrono_literals;
using tui::App;
using tui::ServerHealth;
using tui::View;
namespace pb = ::telmoro::v1;

// Method paths used to fail, wait for, end or count calls on the test server.
constexpr const char* kListRepos = "/telmoro.v1.RepoQueryService/ListRepos";
constexpr const char* kListIssues = "/telmoro.v1.RepoQueryService/ListIssues";
constexpr const char* kStateStream = "/telmoro.v1.RepoQueryService/SubscribeRepoState";
constexpr const char* kIssueStream = "/telmoro.v1.RepoQueryService/SubscribeRepoIssues";

class ServerDataTest : public ServerFixture {
  protected:
    // A client under `alias` with a fresh session of root on `on`.
    rpc::GrpcClient client(const std::string& alias, TestServer& on) {
        const Tokens t = on.open_session("root");
        EXPECT_TRUE(config::save_credentials(alias, {t.access_token, t.refresh_token,
                                                     util::unix_now() + 3600, t.session_id})
                        .has_value());
        auto c = rpc::GrpcClient::connect(on.url(), "http://127.0.0.1:1", alias);
        EXPECT_TRUE(c.has_value());
        return c ? *c : rpc::GrpcClient{};
    }

    App app_of(std::map<std::string, rpc::GrpcClient> clients) {
        return App(std::move(clients), {}, std::nullopt);
    }

    // Ticks (each poll waits 1 ms) until `done` holds, for up to five seconds.
    static bool tick_until(App& app, const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            app.tick();
            if (done()) return true;
        }
        return false;
    }

    static pb::IssueSummary issue(const std::string& id, const std::string& title) {
        pb::IssueSummary i;
        i.set_id(id);
        i.set_title(title);
        i.set_status("open");
        return i;
    }
};

TEST_F(ServerDataTest, AuthenticationFailuresAreRecognisedByTheirText) {
    // Matching is case-sensitive: "Session expired" and "UNAUTHENTICATED" count, their lowercase
    // forms do not. "invalid or missing token" counts even under an Internal status.
    const std::pair<const char*, bool> cases[] = {
        {"status: Unauthenticated, message: \"nope\"", true},
        {"UNAUTHENTICATED", true},
        {"status: Internal, message: \"invalid or missing token\"", true},
        {"proxy says: Session expired, please retry", true},
        {"session expired", false},
        {"unauthenticated", false},
        {"status: Unavailable, message: \"down\"", false},
    };
    for (const auto& [text, auth] : cases) EXPECT_EQ(App::is_auth_error(Error(text)), auth) << text;
}

TEST_F(ServerDataTest, ARejectedServerLosesItsClientAndTheOthersRowsStay) {
    TestServer other;
    other.add_user("root", "pw", true);
    server().add_repo("acme/one");
    server().add_repo("acme/two");
    other.add_repo("beta/x");
    App app = app_of({{"a", client("a", server())}, {"b", client("b", other)}});
    // Code 16 fails only "b" with an Unauthenticated status. The stale error naming "a" is seeded
    // so the reload must clear it.
    other.fail_method(kListRepos, 16, "token gone");
    app.error = "Failed to load repos from: a";
    app.load_repos();
    ASSERT_EQ(app.dashboard_repos.size(), 2u);
    EXPECT_EQ(app.dashboard_repos[0].first, "a");
    EXPECT_EQ(app.dashboard_repos[0].second.slug, "acme/one");
    EXPECT_EQ(app.dashboard_repos[1].second.slug, "acme/two");
    EXPECT_TRUE(app.server_health["a"].is_ok());
    EXPECT_TRUE(app.server_health["b"].is_auth_expired());
    EXPECT_FALSE(app.clients.contains("b"));
    // Only a rejected session failed: no sentence that names nobody.
    EXPECT_EQ(app.error, std::nullopt);
    // The rejected server and its status text are kept for reporting after its client is gone.
    const auto failed = app.auth_failed_servers();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].first, "b");
    EXPECT_TRUE(failed[0].second.starts_with("status: Unauthenticated, message: \"token gone\""))
        << failed[0].second;
}

TEST_F(ServerDataTest, OtherFailuresKeepTheClientAndNameEveryFailedServer) {
    server().add_repo("acme/one");
    server().add_repo("acme/two");
    App app = app_of({{"a", client("a", server())}});
    app.load_repos();
    // The cursor sits on the second row, and it must fall back to 0 once no rows remain.
    app.dashboard_cursor = 1;
    // "b" was logged out: an error health without a client, not reloaded.
    app.server_health["b"] = ServerHealth{ServerHealth::Error{"Logged out"}};
    // Code 14 fails "a" as Unavailable. The client is kept and its rows are cleared.
    server().fail_method(kListRepos, 14, "down");
    app.load_repos();
    EXPECT_TRUE(app.clients.contains("a"));
    EXPECT_EQ(app.error, "Failed to load repos from: a, b");
    const auto* health = std::get_if<ServerHealth::Error>(&app.server_health["a"].value);
    ASSERT_NE(health, nullptr);
    EXPECT_TRUE(health->message.starts_with("status: Unavailable, message: \"down\""));
    EXPECT_TRUE(app.dashboard_repos.empty());
    EXPECT_EQ(app.dashboard_cursor, 0u);

    // Once the failure hook is removed, a reload brings back both rows and clears the error.
    server().clear_hooks();
    app.load_repos();
    EXPECT_EQ(app.error, std::nullopt);
    EXPECT_EQ(app.dashboard_repos.size(), 2u);
}

TEST_F(ServerDataTest, AReloadWithFewerRowsMovesTheCursorToTheLastRow) {
    server().add_repo("acme/one");
    server().add_repo("acme/two");
    const auto three = server().add_repo("acme/three");
    App app = app_of({{"a", client("a", server())}});
    app.load_repos();
    // The cursor is on the third row. After the deletion only two rows remain, so it moves to
    // index 1, the last row.
    app.dashboard_cursor = 2;
    ASSERT_TRUE(app.clients.at("a").admin_delete_repo(three).has_value());
    app.load_repos();
    ASSERT_EQ(app.dashboard_repos.size(), 2u);
    EXPECT_EQ(app.dashboard_cursor, 1u);
}

TEST_F(ServerDataTest, StateEventsPatchOnlyTheirServersRow) {
    TestServer other;
    other.add_user("root", "pw", true);
    const auto id = server().add_repo("acme/one");
    // Both servers give the repository the same id, so the event must be matched by server as well
    // as id. Row 0 belongs to "a" and row 1 to "b".
    ASSERT_EQ(other.add_repo("beta/one"), id);  // the same id on both servers
    App app = app_of({{"a", client("a", server())}, {"b", client("b", other)}});
    app.load_repos();
    app.start_dashboard_subscription();
    ASSERT_TRUE(other.wait_for_streams(kStateStream, 1));
    const auto before = app.dashboard_repos;

    pb::RepoStateEvent stray;
    // An event for an unknown id on "b" leaves every row as it was.
    stray.set_repo_id(id + 100);
    stray.set_open_count(99);
    other.push_repo_state(stray);
    pb::RepoStateEvent event;
    event.set_repo_id(id);
    event.set_slug("beta/renamed");
    event.set_display_name("Renamed");
    event.set_status("syncing");
    event.set_open_count(7);
    event.set_total_count(9);
    event.set_error("ignored");
    // Seconds only, which the row holds as Timestamp{1700000000, 0}.
    event.mutable_last_successful_sync()->set_seconds(1700000000);
    other.push_repo_state(event);

    ASSERT_TRUE(tick_until(app, [&] { return app.dashboard_repos[1].second.open_count == 7; }));
    EXPECT_EQ(app.dashboard_repos[0], before[0]);
    const rpc::RepoSummary& row = app.dashboard_repos[1].second;
    EXPECT_EQ(row.slug, "beta/renamed");
    EXPECT_EQ(row.display_name, "Renamed");
    EXPECT_EQ(row.status, "syncing");
    EXPECT_EQ(row.total_count, 9);
    EXPECT_EQ(row.last_successful_sync, (rpc::Timestamp{1700000000, 0}));
    // Fields the event does not carry keep their loaded values.
    EXPECT_EQ(row.url, before[1].second.url);
    EXPECT_EQ(row.sync_branch, before[1].second.sync_branch);
    EXPECT_EQ(row.enabled, before[1].second.enabled);
}

TEST_F(ServerDataTest, AnEndedStateStreamIsOpenedAgainByALaterTick) {
    App app = app_of({{"a", client("a", server())}});
    app.start_dashboard_subscription();
    ASSERT_TRUE(server().wait_for_streams(kStateStream, 1));
    server().end_streams(kStateStream);
    // A tick that sees the stream end clears its slot. The next tick opens a new one.
    ASSERT_TRUE(tick_until(app, [&] { return app.state_streams["a"] == nullptr; }));
    app.tick();
    EXPECT_NE(app.state_streams["a"], nullptr);
    EXPECT_TRUE(server().wait_for_streams(kStateStream, 1));
}

TEST_F(ServerDataTest, TheAdminScreenPollsAndOpensNothing) {
    App app = app_of({{"a", client("a", server())}});
    app.view = View{View::Admin{}};
    // On the Admin view a tick opens no state subscription at all.
    app.tick();
    EXPECT_TRUE(app.state_streams.empty());
    EXPECT_TRUE(server().calls_of(kStateStream).empty());
}

TEST_F(ServerDataTest, TheIssueStreamReplacesTheListAndReconnectsWhenItEnds) {
    server().add_repo("acme/one");
    server().add_issue("acme/one", issue("tm-1", "first"));
    App app = app_of({{"a", client("a", server())}});
    app.view = View{View::Repo{"a", "acme/one"}};
    app.load_issues("a", "acme/one");
    ASSERT_EQ(app.issues.size(), 1u);
    // The first tick in the Repo view subscribes to issue events for the viewed repository.
    app.tick();  // opens the issue subscription
    ASSERT_NE(app.issue_stream, nullptr);
    ASSERT_TRUE(server().wait_for_streams(kIssueStream, 1));

    pb::RepoIssuesEvent event;
    event.set_slug("someone/else");  // the viewed repository's slug counts, not this
    *event.add_issues() = issue("tm-2", "second");
    *event.add_issues() = issue("tm-3", "third");
    // The pushed list replaces the loaded one completely: tm-1 is gone and tm-2 comes first.
    server().push_repo_issues("acme/one", event);
    ASSERT_TRUE(tick_until(app, [&] { return app.issues.size() == 2; }));
    EXPECT_EQ(app.issues[0].id, "tm-2");

    server().clear_calls();
    server().end_streams(kIssueStream);
    // Once the stream ends, the list is fetched again from the server, which holds only tm-1.
    ASSERT_TRUE(tick_until(app, [&] { return !server().calls_of(kListIssues).empty(); }));
    // Listed again and subscribed anew within the same pass.
    EXPECT_EQ(server().calls_of(kIssueStream).size(), 1u);
    EXPECT_NE(app.issue_stream, nullptr);
    ASSERT_EQ(app.issues.size(), 1u);
    EXPECT_EQ(app.issues[0].id, "tm-1");
}

TEST_F(ServerDataTest, AFailedReloadAfterTheStreamEndedIsShownAndRetriedNextPass) {
    server().add_repo("acme/one");
    App app = app_of({{"a", client("a", server())}});
    app.view = View{View::Repo{"a", "acme/one"}};
    app.tick();
    ASSERT_TRUE(server().wait_for_streams(kIssueStream, 1));
    // Code 14 makes the reload after the stream ends fail. The error is shown with the
    // "Reconnecting: " prefix and the stream stays cleared.
    server().fail_method(kListIssues, 14, "down");
    server().end_streams(kIssueStream);
    ASSERT_TRUE(tick_until(app, [&] { return app.error.has_value(); }));
    EXPECT_TRUE(app.error->starts_with("Reconnecting: status: Unavailable")) << *app.error;
    EXPECT_EQ(app.issue_stream, nullptr);

    server().clear_hooks();
    // No stream is open, so this tick subscribes again and the error is cleared.
    app.tick();  // no stream: subscribes again
    EXPECT_NE(app.issue_stream, nullptr);
    EXPECT_EQ(app.error, std::nullopt);
}

TEST_F(ServerDataTest, AnIssueSubscriptionThatFailsIsShownAndTriedEveryPass) {
    server().add_repo("acme/one");
    App app = app_of({{"a", client("a", server())}});
    app.view = View{View::Repo{"a", "acme/one"}};
    server().fail_method(kIssueStream, 14, "down");
    // Under load the refusal may only show at the stream's first poll, which
    // reconnects and subscribes again: either way the text comes and the
    // subscription is tried again.
    ASSERT_TRUE(tick_until(app, [&] {
        return app.error && app.error->starts_with("Issue subscription error: status: Unavailable");
    })) << app.error.value_or("");
    // The attempt count so far. A later tick must make another attempt while the failure hook is
    // still in place.
    const auto tried = server().calls_of(kIssueStream).size();
    ASSERT_TRUE(tick_until(app, [&] { return server().calls_of(kIssueStream).size() > tried; }));

    server().clear_hooks();
    ASSERT_TRUE(tick_until(app, [&] { return app.issue_stream != nullptr && !app.error; }));
    EXPECT_TRUE(server().wait_for_streams(kIssueStream, 1));
}

TEST_F(ServerDataTest, IssueLoadFailuresAreShownAndARejectedSessionDropsTheClient) {
    server().add_repo("acme/one");
    App app = app_of({{"a", client("a", server())}});
    // An alias without a client is reported as an error and nothing is called.
    app.load_issues("x", "acme/one");
    EXPECT_EQ(app.error, "No client for server 'x'");

    // Code 14 reports the failure and keeps the client. Code 16 drops the client and marks its
    // health as auth expired.
    server().fail_method(kListIssues, 14, "down");
    app.load_issues("a", "acme/one");
    ASSERT_TRUE(app.error.has_value());
    EXPECT_TRUE(app.error->starts_with("Failed to load issues: status: Unavailable")) << *app.error;
    EXPECT_TRUE(app.clients.contains("a"));

    server().fail_method(kListIssues, 16, "gone");
    app.load_issues("a", "acme/one");
    EXPECT_FALSE(app.clients.contains("a"));
    EXPECT_TRUE(app.server_health["a"].is_auth_expired());
}

}  // namespace
}  // namespace telmoro::test
