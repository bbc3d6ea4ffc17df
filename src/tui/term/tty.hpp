// The process's real terminal: output backend, raw mode, full-screen mode, crash restore.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <string_view>

#include "tui/term/backend.hpp"
#include "util/error.hpp"

namespace telmoro::tui::term {

// Frames go straight to a file descriptor (standard output by default), each
// as one write; there is no buffer left to flush.
class TtyBackend final : public Backend {
  public:
    explicit TtyBackend(int fd = STDOUT_FILENO) : fd_(fd) {}
    Result<Size> size() override;
    Status write(std::string_view bytes) override;
    Status flush() override { return {}; }

  private:
    int fd_;
};

// Writes all of `bytes` to `fd`, across interruptions and short writes.
Status write_all(int fd, std::string_view bytes);
inline Status write_stdout(std::string_view bytes) {
    return write_all(STDOUT_FILENO, bytes);
}

// Raw mode on standard input; the settings it replaces are kept and put back
// by disable_raw_mode (which does nothing when raw mode is off).
Status enable_raw_mode();
Status disable_raw_mode();
bool raw_mode_enabled();

// Raw mode, the alternate screen and mouse capture, in that order; when a
// step fails, the ones before it are undone.
Status enter_full_screen();
// Raw mode off, then the alternate screen left and mouse capture off.
Status leave_full_screen();

// Once per process: when the program stops on an internal error (std::terminate,
// or a crash signal) or is stopped by SIGTERM, SIGHUP, SIGINT or SIGQUIT while
// raw mode is on or a session is marked, the terminal is first given back —
// the saved settings, alternate screen left, mouse capture off, cursor shown —
// and the error or signal then takes its usual course.
void install_fatal_restore_hook();

// Marks the interface as owning the terminal: until end_session, the fatal
// path restores the settings read here, also while a suspended action has
// switched raw mode off (and perhaps echo, for a password).
Status begin_session();
void end_session();

// While it lives, SIGINT and SIGQUIT are ignored: Ctrl+C on the plain
// terminal stops the child that runs there (children start with default
// dispositions), not the interface.
class InterruptsIgnored {
  public:
    InterruptsIgnored();
    ~InterruptsIgnored();
    InterruptsIgnored(const InterruptsIgnored&) = delete;
    InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

  private:
    struct sigaction saved_int_ {};
    struct sigaction saved_quit_ {};
};

}  // namespace telmoro::tui::term
