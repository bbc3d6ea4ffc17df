// The toolkit on a real terminal: a small program run inside tmux.
#include "support/tmux.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/temp_git.hpp"

namespace telmoro::test {
namespace {

// Runs the TELMORO_TERM_DEMO program under tmux, one instance at a time, and skips every test when
// tmux is missing.
class TmuxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    }

    // The demo in a 60x15 pane.
    TmuxProgram& start(const std::string& mode) {
        // Each start gets its own numbered subdirectory, so several runs within one test share no
        // files.
        const auto dir = dir_.path() / std::to_string(++runs_);
        std::filesystem::create_directories(dir);
        // The previous program object is destroyed before the next is built, so a loop never holds
        // two at once.
        demo_.reset();
        demo_ =
            std::make_unique<TmuxProgram>(dir, std::vector<std::string>{TELMORO_TERM_DEMO, mode},
                                          TmuxProgram::Options{.width = 60, .height = 15});
        // EXPECT rather than ASSERT is used here, because a fatal gtest assertion cannot return
        // from a function that yields a reference.
        EXPECT_TRUE(demo_->shows("Toolkit demo")) << demo_->screen();
        demo_->expect_full_screen();
        return *demo_;
    }

    TempDir dir_{"telmoro-tmux"};
    std::unique_ptr<TmuxProgram> demo_;
    int runs_ = 0;
};

TEST_F(TmuxTest, EntersAndLeavesTheFullScreenMode) {
    TmuxProgram& demo = start("normal");
    const std::string s = demo.screen();
    // Both the table header and its first row, which has wide glyphs, must sit right after the
    // left border character.
    EXPECT_NE(s.find("│ID     Name"), std::string::npos) << s;
    EXPECT_NE(s.find("│1      first 日本"), std::string::npos) << s;
    demo.keys({"Up"});
    EXPECT_TRUE(demo.shows("last key: Up")) << demo.screen();
    // M-x is tmux's name for Alt+x, and the demo must report it as "Alt+x".
    demo.keys({"M-x"});
    EXPECT_TRUE(demo.shows("last key: Alt+x")) << demo.screen();
    demo.keys({"q"});
    demo.expect_restored();
    EXPECT_EQ(demo.wait_exit(), 0);
}

TEST_F(TmuxTest, RestoresTheTerminalAfterAnUncaughtException) {
    // In crash mode, "x" leads to an uncaught exception and "a" to an abort; the terminal must
    // come back in both cases.
    TmuxProgram& demo = start("crash");
    demo.keys({"x"});
    demo.expect_restored();
    EXPECT_NE(demo.wait_exit(), 0);
    // The usual report of the error still comes after the terminal is back.
    EXPECT_NE(demo.stderr_text().find("demo internal error"), std::string::npos);
}

TEST_F(TmuxTest, RestoresTheTerminalAfterAnAbort) {
    TmuxProgram& demo = start("crash");
    demo.keys({"a"});
    demo.expect_restored();
    // 134 is 128 + 6, the signal number of SIGABRT.
    EXPECT_EQ(demo.wait_exit(), 134);  // 128 + SIGABRT
}

TEST_F(TmuxTest, AStopWhileSuspendedRestoresTheSettingsFromBeforeTheSession) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        TmuxProgram& demo = start("session");
        demo.keys({"s"});
        ASSERT_TRUE(demo.shows("suspended")) << demo.screen();
        // A non-empty stty_before shows that settings from before the session were recorded. Those
        // settings, not the suspended state, are what the stop must restore.
        ASSERT_NE(demo.stty_before(), "");
        ASSERT_EQ(::kill(demo.pid(), sig), 0);
        demo.expect_restored();
        EXPECT_EQ(demo.wait_exit(), 128 + sig);
    }
}

}  // namespace
}  // namespace telmoro::test
