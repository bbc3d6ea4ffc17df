// The main loop and the suspended-action frame over the test backend, with
// keys fed through a pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "rpc/fixture.hpp"
#include "tui/actions/actions.hpp"
#include "tui/app/app.hpp"
#include "tui/screen_modes.hpp"
#include "tui/session.hpp"
#include "tui/term/input.hpp"
#include "tui/term/terminal.hpp"
#include "tui/term/test_backend.hpp"
#include "tui/term/tty.hpp"
#include "util/process.hpp"

namespace telmoro::test {
namespace {

using tui::App;
using tui::PendingAction;

// Records every mode switch in order and fails enter or leave on demand.
class FakeModes final : public tui::ScreenModes {
  public:
    Status enter() override {
        log.push_back("enter");
        if (fail_enter) return fail("cannot enter");
        return {};
    }
    Status leave() override {
        log.push_back("leave");
        if (fail_leave) return fail("cannot leave");
        return {};
    }
    std::vector<std::string> log;
    bool fail_enter = false;
    bool fail_leave = false;
};

// A 40 by 10 backend whose every write fails with a fixed message, so the loop's first frame turns
// into that error.
class FailingBackend final : public tui::term::Backend {
  public:
    Result<tui::term::Size> size() override { return tui::term::Size{40, 10}; }
    Status write(std::string_view) override { return fail("disk on fire"); }
    Status flush() override { return {}; }
};

class LoopTest : public ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        // The read end feeds the key input, and the test types into the write end.
        ASSERT_EQ(::pipe(fds_), 0);
    }
    void TearDown() override {
        ::close(fds_[0]);
        close_keys();
    }

    void type(std::string_view bytes) {
        ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Setting the descriptor to -1 makes a second close a no-op. Closing the write end is what the
    // reader sees as end of input.
    void close_keys() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
    }

    // Logs in and connects a single client under kAlias, so the loop has a server to keep it
    // running.
    App connected_app() {
        login_as();
        auto c = rpc::GrpcClient::connect(server().url(), "http://127.0.0.1:1", kAlias);
        EXPECT_TRUE(c.has_value());
        std::map<std::string, rpc::GrpcClient> clients;
        if (c) clients.emplace(kAlias, *c);
        return App(std::move(clients), {}, std::nullopt);
    }

    Status run(tui::term::Backend& backend, App& app) {
        auto terminal = tui::term::Terminal::create(backend);
        EXPECT_TRUE(terminal.has_value());
        // Input waits at most 5 ms per read, so the loop keeps ticking and drawing while no key
        // arrives.
        tui::term::Input input(fds_[0], std::chrono::milliseconds(5));
        return tui::run_app(*terminal, input, modes_, app);
    }

    int fds_[2] = {-1, -1};
    FakeModes modes_;
    tui::term::TestBackend backend_{40, 10};
};

TEST_F(LoopTest, AQueuedActionRunsFirstAndTheNextFrameRepaintsEverything) {
    App app({}, {}, std::nullopt);
    app.pending_action = PendingAction{PendingAction::ChangePassword{"nobody"}};
    auto terminal = tui::term::Terminal::create(backend_);
    ASSERT_TRUE(terminal.has_value());
    // One empty frame is drawn and its output taken first, so only what run_app writes is compared
    // afterwards.
    ASSERT_TRUE(terminal->draw([](tui::term::Frame&) {}).has_value());
    backend_.take_written();

    tui::term::Input input(fds_[0]);
    // No key is typed, yet run_app returns. The queued action ran between one leave and one enter.
    ASSERT_TRUE(tui::run_app(*terminal, input, modes_, app).has_value());
    EXPECT_EQ(modes_.log, (std::vector<std::string>{"leave", "enter"}));
    EXPECT_FALSE(app.pending_action.has_value());
    ASSERT_TRUE(app.server_message.has_value());
    EXPECT_TRUE(app.server_message->starts_with("Password change failed: ")) << *app.server_message;
    // The cursor is shown for the plain terminal; no frame was drawn since.
    EXPECT_EQ(backend_.take_written(), "\x1b[?25h");
    ASSERT_TRUE(terminal->draw([](tui::term::Frame&) {}).has_value());
    EXPECT_NE(backend_.written().find("\x1b[2J"), std::string::npos);
}

TEST_F(LoopTest, TheLoopEndsBeforeDrawingOnceATickHasDroppedTheLastClient) {
    App app = connected_app();
    // The Repo view makes each tick look after the issue stream.
    app.view = tui::View{tui::View::Repo{kAlias, "acme/one"}};
    server().add_repo("acme/one");
    // An issue stream that has already ended: the first tick reconnects,
    // and the reload meets a rejected session.
    auto stream = app.clients.at(kAlias).subscribe_repo_issues("acme/one");
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE(server().wait_for_streams("/telmoro.v1.RepoQueryService/SubscribeRepoIssues", 1));
    server().end_streams("/telmoro.v1.RepoQueryService/SubscribeRepoIssues");
    // Polls until the stream stops reporting Pending, so it is known to have ended before the loop
    // starts.
    while ((*stream)->poll(std::chrono::milliseconds(10)).kind == rpc::PollKind::Pending) {
    }
    app.issue_stream = std::move(*stream);
    // Code 16 makes the reload meet a rejected session. The client is dropped during the first
    // tick, so nothing is ever written.
    server().fail_method("/telmoro.v1.RepoQueryService/ListIssues", 16, "gone");
    EXPECT_TRUE(run(backend_, app).has_value());
    EXPECT_TRUE(app.clients.empty());
    EXPECT_EQ(backend_.written(), "");
}

TEST_F(LoopTest, MouseReportsAreDroppedAndCtrlCEndsTheLoop) {
    App app = connected_app();
    // Two mouse reports followed by the Ctrl-C byte. The reports are ignored while frames are
    // drawn, and Ctrl-C ends the loop successfully.
    type("\x1b[<0;3;4M\x1b[<35;10;2M\x03");
    EXPECT_TRUE(run(backend_, app).has_value());
    EXPECT_NE(backend_.written(), "");  // frames were drawn while waiting
}

TEST_F(LoopTest, EndOfInputAndOutputFailuresEndTheLoopWithTheirError) {
    App app = connected_app();
    // A mouse report alone does not end the loop. Closing the pipe does, with "Terminal input
    // ended".
    type("\x1b[<0;3;4M");
    close_keys();
    auto ended = run(backend_, app);
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().message(), "Terminal input ended");

    FailingBackend failing;
    // The same app on a backend that cannot write returns the backend's error.
    auto failed = run(failing, app);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "disk on fire");
}

TEST_F(LoopTest, AFailedSwitchIsReturnedAndALeaveFailureSkipsTheAction) {
    auto terminal = tui::term::Terminal::create(backend_);
    ASSERT_TRUE(terminal.has_value());
    App app({}, {}, std::nullopt);
    const PendingAction action{PendingAction::ChangePassword{"nobody"}};

    // When leaving fails, the action is skipped, so no server message appears.
    modes_.fail_leave = true;
    auto left = tui::handle_pending_action(*terminal, modes_, app, action);
    ASSERT_FALSE(left.has_value());
    EXPECT_EQ(left.error().message(), "cannot leave");
    EXPECT_FALSE(app.server_message.has_value());

    // A fresh FakeModes clears both the log and the failure flags left by the first case.
    modes_ = FakeModes{};
    modes_.fail_enter = true;
    auto entered = tui::handle_pending_action(*terminal, modes_, app, action);
    ASSERT_FALSE(entered.has_value());
    EXPECT_EQ(entered.error().message(), "cannot enter");
    EXPECT_TRUE(app.server_message.has_value());  // the action itself ran
}

// InterruptsIgnored sets SIGINT to SIG_IGN for its scope and restores the earlier disposition on
// exit. A child started inside the scope still dies from SIGINT, so "survived" is never printed.
TEST(InterruptsIgnored, ChildrenStillGetTheDefaultInterruptDisposition) {
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &before), 0);
    {
        const tui::term::InterruptsIgnored quiet;
        // A child that ignored SIGINT would survive its own interrupt.
        auto out = util::run_process({"sh", "-c", "kill -INT $$; echo survived"});
        ASSERT_TRUE(out.has_value());
        EXPECT_TRUE(out->signaled);
        EXPECT_EQ(out->stdout_text, "");
        struct sigaction during {};
        ASSERT_EQ(::sigaction(SIGINT, nullptr, &during), 0);
        EXPECT_EQ(during.sa_handler, SIG_IGN);
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace telmoro::test
