#include "tui/term/tty.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>
#include <mutex>

#include "tui/term/ansi.hpp"
#include "util/os_error.hpp"

namespace telmoro::tui::term {
namespace {

// Written once before raw mode is switched on, read by the crash path.
termios g_saved_termios{};
std::atomic<bool> g_raw{false};
// The settings from before the interface took the terminal; while a session
// is marked, the crash path restores these whatever raw mode is at.
termios g_session_termios{};
std::atomic<bool> g_session{false};

}  // namespace

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Someone else made the descriptor non-blocking: wait for room.
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return fail(util::last_os_error().context("Failed to write to the terminal"));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<Size> TtyBackend::size() {
    winsize ws{};
    if (::ioctl(fd_, TIOCGWINSZ, &ws) != 0 && ::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0)
        return fail(util::last_os_error().context("Failed to read the terminal size"));
    return Size{ws.ws_col, ws.ws_row};
}

Status TtyBackend::write(std::string_view bytes) {
    return write_all(fd_, bytes);
}

Status enable_raw_mode() {
    if (g_raw.load()) return {};
    termios original{};
    if (::tcgetattr(STDIN_FILENO, &original) != 0)
        return fail(util::last_os_error().context("Failed to enable raw mode"));
    termios raw = original;
    ::cfmakeraw(&raw);
    g_saved_termios = original;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        return fail(util::last_os_error().context("Failed to enable raw mode"));
    g_raw.store(true);
    return {};
}

Status disable_raw_mode() {
    if (!g_raw.load()) return {};
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios) != 0)
        return fail(util::last_os_error().context("Failed to disable raw mode"));
    g_raw.store(false);
    return {};
}

bool raw_mode_enabled() {
    return g_raw.load();
}

Status enter_full_screen() {
    const bool was_raw = raw_mode_enabled();
    TELMORO_TRY(enable_raw_mode());
    // A step that fails undoes the ones before it: the caller gets its
    // terminal back as it was, not raw with half the modes on.
    auto undo = [&](Error error, bool alternate) -> Status {
        if (alternate) (void)write_stdout(ansi::kLeaveAlternateScreen);
        if (!was_raw) (void)disable_raw_mode();
        return fail(std::move(error));
    };
    if (auto s = write_stdout(ansi::kEnterAlternateScreen); !s) return undo(s.error(), false);
    if (auto s = write_stdout(ansi::kEnableMouseCapture); !s) return undo(s.error(), true);
    return {};
}

Status leave_full_screen() {
    TELMORO_TRY(disable_raw_mode());
    TELMORO_TRY(write_stdout(ansi::kLeaveAlternateScreen));
    return write_stdout(ansi::kDisableMouseCapture);
}

namespace {

// Only async-signal-safe calls: this also runs inside signal handlers.
void restore_after_fatal() {
    const bool session = g_session.exchange(false);
    const bool raw = g_raw.exchange(false);
    if (!session && !raw) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, session ? &g_session_termios : &g_saved_termios);
    auto put = [](std::string_view s) {
        while (!s.empty()) {
            const ssize_t n = ::write(STDOUT_FILENO, s.data(), s.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            s.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    };
    if (put(ansi::kLeaveAlternateScreen) && put(ansi::kDisableMouseCapture)) put(ansi::kShowCursor);
}

std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void on_terminate() {
    restore_after_fatal();
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

// The crash signals, and those that stop the program from outside.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
                                 SIGTERM, SIGHUP, SIGINT, SIGQUIT};

void on_crash_signal(int sig) {
    restore_after_fatal();
    // The handler was installed with SA_RESETHAND: re-raising reports the
    // crash as it would have been without us.
    ::raise(sig);
}

}  // namespace

Status begin_session() {
    termios current{};
    if (::tcgetattr(STDIN_FILENO, &current) != 0)
        return fail(util::last_os_error().context("Failed to read the terminal settings"));
    g_session_termios = current;
    g_session.store(true);
    return {};
}

void end_session() {
    g_session.store(false);
}

InterruptsIgnored::InterruptsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &saved_int_);
    ::sigaction(SIGQUIT, &ignore, &saved_quit_);
}

InterruptsIgnored::~InterruptsIgnored() {
    ::sigaction(SIGINT, &saved_int_, nullptr);
    ::sigaction(SIGQUIT, &saved_quit_, nullptr);
}

void install_fatal_restore_hook() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_previous_terminate = std::set_terminate(on_terminate);
        for (int sig : kCrashSignals) {
            struct sigaction current {};
            if (::sigaction(sig, nullptr, &current) != 0) continue;
            // Leave handlers that someone else installed alone.
            if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) continue;
            struct sigaction sa {};
            sa.sa_handler = on_crash_signal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESETHAND | SA_NODEFER;
            ::sigaction(sig, &sa, nullptr);
        }
    });
}

}  // namespace telmoro::tui::term
