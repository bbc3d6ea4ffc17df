// The interface's session on a real terminal: the built binary under tmux
// against the in-process test server.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "support/telmoro_repo.hpp"
#include "support/temp_git.hpp"
#include "support/tui_fixture.hpp"

namespace telmoro::test {
namespace {

// SessionTmuxTest adds one readiness check to TuiFixture, which supplies the test server, the
// token and the tmux-run binary that each test starts.
class SessionTmuxTest : public TuiFixture {
  protected:
    // The interface has the terminal once the alternate screen is on.
    static bool took_terminal(const TmuxProgram& tui) {
        // Polls tmux's alternate_on format flag through eventually, so a slow start is not read as
        // a failure; the session counts as started only once the flag reads "1".
        return eventually([&] { return tui.flag("#{alternate_on}") == "1"; });
    }
};

// A Ctrl-C session must put the terminal back, exit with 0 and leave standard error entirely
// empty.
TEST_F(SessionTmuxTest, CtrlCEndsTheSessionAndGivesTheTerminalBack) {
    server().add_repo("acme/widgets");
    TmuxProgram& tui = start_tui();
    // The screen and standard error ride along on failure, so a start that never took the terminal
    // shows what the program printed instead.
    ASSERT_TRUE(took_terminal(tui)) << tui.screen() << tui.stderr_text();
    tui.expect_full_screen();
    tui.keys({"C-c"});
    tui.expect_restored();
    EXPECT_EQ(tui.wait_exit(), 0) << tui.stderr_text();
    EXPECT_EQ(tui.stderr_text(), "");
}

// Passing "tui" as the argument must behave like the bare start: take the terminal, end on Ctrl-C
// and exit with 0.
TEST_F(SessionTmuxTest, TheTuiCommandStartsTheSameInterface) {
    TmuxProgram& tui = start_tui({"tui"});
    ASSERT_TRUE(took_terminal(tui)) << tui.screen() << tui.stderr_text();
    tui.keys({"C-c"});
    tui.expect_restored();
    EXPECT_EQ(tui.wait_exit(), 0) << tui.stderr_text();
}

TEST_F(SessionTmuxTest, ASessionRejectedAtStartFailsWithTheLoginHint) {
    // Expiring the fixture's access token makes the server reject the session. The program must
    // then exit with 1, and standard error must hold exactly "Error: " followed by
    // kSessionExpiredOfT.
    server().expire_access_token(tokens_.access_token);
    TmuxProgram& tui = start_tui();
    // No took_terminal check here, because the rejection may come before the screen switch; either
    // way the terminal must end up restored.
    tui.expect_restored();
    EXPECT_EQ(tui.wait_exit(), 1);
    EXPECT_EQ(tui.stderr_text(), std::string("Error: ") + kSessionExpiredOfT);
}

TEST_F(SessionTmuxTest, OutputThatIsNotATerminalIsRefusedBeforeTheTerminalIsTouched) {
    const auto dir = run_dir_.path() / "redirected";
    std::filesystem::create_directories(dir);
    // The shell's exec "$0" > frames runs TELMORO_BIN (passed as $0) with standard output sent to
    // a file named frames. Standard input and standard error stay on the tmux pane, so only the
    // output check can refuse.
    TmuxProgram tui(dir, {"sh", "-c", "exec \"$0\" > frames", TELMORO_BIN},
                    {.cwd = dir, .env = {"HOME=" + home_.path().string()}});
    tui.expect_restored();
    EXPECT_EQ(tui.wait_exit(), 1);
    EXPECT_EQ(tui.stderr_text(),
              "Error: The interface needs a terminal, and standard output is not one\n");
    // An empty frames file proves that not one escape sequence was written before the refusal.
    EXPECT_EQ(TempGitRepo::read_file(dir / "frames"), "");
}

TEST_F(SessionTmuxTest, StoppingSignalsLeaveTheTerminalRestored) {
    // Each signal gets a fresh session. The expected status is 128 + sig, for example 143 for
    // SIGTERM (15).
    for (const int sig : {SIGTERM, SIGABRT, SIGHUP}) {
        SCOPED_TRACE(sig);
        TmuxProgram& tui = start_tui();
        ASSERT_TRUE(took_terminal(tui)) << tui.screen() << tui.stderr_text();
        // The first frame hides the cursor; by then the restore hook is in place.
        tui.expect_full_screen();
        // The signal goes straight to the process with kill, not through tmux keys, so it arrives
        // the way an outside stop would.
        ASSERT_EQ(::kill(tui.pid(), sig), 0);
        tui.expect_restored();
        EXPECT_EQ(tui.wait_exit(), 128 + sig);
    }
}

TEST_F(SessionTmuxTest, AStartInACheckoutRecordsItsIssueFileBesideTheOtherEntries) {
    IsolatedGitConfig git_config;
    TempGitRepo repo;
    // The checkout is set up with init --prefix tm. Its origin is then pointed at a mixed-case
    // owner and name, which must still map to the lower-case key "acme/widgets".
    const auto init = run({"init", "--prefix", "tm"}, std::nullopt, repo.work());
    ASSERT_EQ(init.exit_code, 0) << init.stderr_text;
    git(repo.work(), {"remote", "set-url", "origin", "https://github.com/Acme/Widgets.git"});
    const auto paths = config_dir() / "repo_paths.json";
    // repo_paths.json is seeded with a stale path for acme/widgets and an unrelated entry, so the
    // test can see which entries a start rewrites.
    std::ofstream(paths) << R"({"acme/widgets": "/old/place", "zeta/x": "/z"})";

    // Outside a checkout the file is left alone.
    TmuxProgram& outside = start_tui();
    ASSERT_TRUE(took_terminal(outside)) << outside.screen() << outside.stderr_text();
    outside.keys({"C-c"});
    ASSERT_EQ(outside.wait_exit(), 0);
    // The bytes are compared exactly: a start outside a checkout must not even reformat the file.
    EXPECT_EQ(TempGitRepo::read_file(paths), R"({"acme/widgets": "/old/place", "zeta/x": "/z"})");

    TmuxProgram& inside = start_tui({}, {.cwd = repo.work()});
    ASSERT_TRUE(took_terminal(inside)) << inside.screen() << inside.stderr_text();
    inside.keys({"C-c"});
    ASSERT_EQ(inside.wait_exit(), 0) << inside.stderr_text();
    // Inside the checkout the stale path is replaced by sync_issue_file(repo, "telmoro-sync"). The
    // unrelated "zeta/x" entry survives in its place, and the file is rewritten with two-space
    // indentation.
    EXPECT_EQ(TempGitRepo::read_file(paths),
              "{\n  \"acme/widgets\": \"" + sync_issue_file(repo.work(), "telmoro-sync").string() +
                  "\",\n  \"zeta/x\": \"/z\"\n}");
}

}  // namespace
}  // namespace telmoro::test
