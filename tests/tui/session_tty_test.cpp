// The full-screen switch on a pseudo-terminal whose output cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "tui/term/tty.hpp"

namespace telmoro::tui::term {
namespace {

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// In a child on a fresh pty, with standard output on /dev/full: raw mode goes
// on, the first write fails, and the terminal must be as it was.
TEST(FullScreenSwitch, AFailedWriteAfterRawModeLeavesTheTerminalAsItWas) {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        termios before{}, after{};
        ::tcgetattr(STDIN_FILENO, &before);
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, STDOUT_FILENO);
        const bool entered = enter_full_screen().has_value();
        ::tcgetattr(STDIN_FILENO, &after);
        std::_Exit(entered ? 2 : (same_settings(before, after) && !raw_mode_enabled()) ? 0 : 1);
    }
    int status = 0;
    // Keep the pty drained so the child never blocks on it.
    char buf[256];
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        (void)::read(master, buf, sizeof buf);
    }
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: entered anyway, 1: left raw";
}

}  // namespace
}  // namespace telmoro::tui::term
