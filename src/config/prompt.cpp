#include "config/prompt.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>

#include "util/prompt.hpp"

namespace telmoro::auth {
namespace {

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kSignalCount = std::size(kEndingSignals);

// What a signal handler needs while echo is off: the terminal settings to put
// back and the actions the signals had before. Written before the handlers
// are installed.
termios g_saved_terminal{};
struct sigaction g_previous[kSignalCount] {};
volatile sig_atomic_t g_restore_pending = 0;

// Puts the terminal back, then lets the signal do what it did before the
// prompt (end the process, for the command line).
extern "C" void restore_terminal_and_reraise(int sig) {
    if (g_restore_pending) ::tcsetattr(0, TCSAFLUSH, &g_saved_terminal);
    g_restore_pending = 0;
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (kEndingSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
    }
    ::raise(sig);
}

// Echo off for the guard's lifetime, when fd 0 is a terminal; a Ctrl-C (or a
// SIGTERM, SIGHUP) meanwhile restores the terminal before the process ends.
class EchoOff {
public:
    EchoOff() {
        if (!::isatty(0) || ::tcgetattr(0, &saved_) != 0) return;
        g_saved_terminal = saved_;
        g_restore_pending = 1;
        struct sigaction sa {};
        sa.sa_handler = restore_terminal_and_reraise;
        sigemptyset(&sa.sa_mask);
        for (const int sig : kEndingSignals) sigaddset(&sa.sa_mask, sig);
        for (std::size_t i = 0; i < kSignalCount; ++i) {
            ::sigaction(kEndingSignals[i], nullptr, &g_previous[i]);
            // A signal the caller ignores stays ignored.
            if (g_previous[i].sa_handler != SIG_IGN) ::sigaction(kEndingSignals[i], &sa, nullptr);
        }
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = ::tcsetattr(0, TCSAFLUSH, &quiet) == 0;
        handlers_ = true;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        if (active_) ::tcsetattr(0, TCSAFLUSH, &saved_);
        g_restore_pending = 0;
        if (!handlers_) return;
        for (std::size_t i = 0; i < kSignalCount; ++i)
            ::sigaction(kEndingSignals[i], &g_previous[i], nullptr);
    }

private:
    termios saved_{};
    bool active_ = false;
    bool handlers_ = false;
};

}  // namespace

Result<std::optional<std::string>> read_stdin_line() { return util::read_line(0); }

Result<std::string> ask(std::string_view question) { return util::ask(question, 0); }

Result<std::string> ask_password(std::string_view question) {
    write_stderr(question);
    const EchoOff echo_off;
    auto line = read_stdin_line();
    if (!line) return fail(line.error());
    return line->value_or(std::string());
}

}  // namespace telmoro::auth
