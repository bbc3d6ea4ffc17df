// The session with the Dashboard drawn, on a real terminal: the built binary
// under tmux against the in-process test server.
#include <gtest/gtest.h>

#include "support/tui_fixture.hpp"

namespace telmoro::test {
namespace {

// The dashboard state subscription, which must be open before an event is pushed, or the event
// would reach nobody.
constexpr const char* kStateStream = "/telmoro.v1.RepoQueryService/SubscribeRepoState";

class SessionScreenTmuxTest : public TuiFixture {
  protected:
    // Waits for the repository's display name, so the dashboard has loaded before the test acts.
    TmuxProgram& start_on_dashboard(TmuxProgram::Options options = {}) {
        TmuxProgram& tui = start_tui({}, std::move(options));
        EXPECT_TRUE(tui.shows("Acme widgets")) << tui.screen() << tui.stderr_text();
        return tui;
    }

    void SetUp() override {
        TuiFixture::SetUp();
        // If the base setup skipped the test, no repository is added.
        if (IsSkipped()) return;
        repo_ = server().add_repo("acme/widgets", "Acme widgets");
    }
    std::int64_t repo_ = 0;
};

TEST_F(SessionScreenTmuxTest, EveryQuitKeyGivesTheTerminalBackAsItWas) {
    // Each quit key gets its own fresh program. Each must leave the terminal restored, exit 0 and
    // write nothing to standard error.
    for (const char* key : {"q", "C-c", "M-q"}) {
        SCOPED_TRACE(key);
        TmuxProgram& tui = start_on_dashboard();
        tui.expect_full_screen();
        tui.keys({key});
        tui.expect_restored();
        EXPECT_EQ(tui.wait_exit(), 0);
        EXPECT_EQ(tui.stderr_text(), "");
    }
}

TEST_F(SessionScreenTmuxTest, APushedStateEventShowsOnTheDashboard) {
    TmuxProgram& tui = start_on_dashboard();
    ASSERT_TRUE(server().wait_for_streams(kStateStream, 1));
    // The event carries the repository's id, and its new name and open count 417 must appear on
    // screen.
    telmoro::v1::RepoStateEvent event;
    event.set_repo_id(repo_);
    event.set_slug("acme/widgets");
    event.set_display_name("Widgets renamed");
    event.set_status("ok");
    event.set_open_count(417);
    event.set_total_count(533);
    server().push_repo_state(event);
    EXPECT_TRUE(tui.shows("Widgets renamed")) << tui.screen();
    EXPECT_NE(tui.screen().find("417"), std::string::npos) << tui.screen();
    tui.keys({"q"});
    EXPECT_EQ(tui.wait_exit(), 0);
}

TEST_F(SessionScreenTmuxTest, ASessionExpiringLaterEndsWithStatusZeroAndTheLoginHint) {
    TmuxProgram& tui = start_on_dashboard();
    // With the access token expired, "r" reloads into a rejected session. The program ends with
    // status 0 and writes only the login hint.
    server().expire_access_token(tokens_.access_token);
    tui.keys({"r"});  // the reload meets the rejected session
    tui.expect_restored();
    EXPECT_EQ(tui.wait_exit(), 0);
    EXPECT_EQ(tui.stderr_text(), kSessionExpiredOfT);
}

TEST_F(SessionScreenTmuxTest, ResizingRedrawsAtTheNewSize) {
    TmuxProgram& tui = start_on_dashboard({.width = 100, .height = 30});
    // The frame's right border sits in the last column.
    auto right_edge_at = [&](std::size_t width) {
        const std::string s = tui.screen();
        const std::string first = s.substr(0, s.find('\n'));
        std::size_t chars = 0;
        for (const unsigned char c : first) chars += (c & 0xc0) != 0x80;
        return chars == width && !first.ends_with(" ");
    };
    ASSERT_TRUE(eventually([&] { return right_edge_at(100); })) << tui.screen();
    tui.resize(70, 20);
    EXPECT_TRUE(eventually([&] { return right_edge_at(70); })) << tui.screen();
    EXPECT_TRUE(tui.shows("Acme widgets")) << tui.screen();
    tui.keys({"q"});
    EXPECT_EQ(tui.wait_exit(), 0);
}

}  // namespace
}  // namespace telmoro::test
