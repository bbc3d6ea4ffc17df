// The process's real terminal: output backend, raw mode, full-screen mode, crash restore.
#pragma once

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

// Raw mode, the alternate screen and mouse capture, in that order.
Status enter_full_screen();
// Raw mode off, then the alternate screen left and mouse capture off.
Status leave_full_screen();

// Once per process: when the program stops on an internal error (std::terminate,
// or a crash signal) while raw mode is on, the terminal is first given back —
// raw mode off, alternate screen left, mouse capture off, cursor shown — and
// the error is then reported as it would have been.
void install_fatal_restore_hook();

}  // namespace telmoro::tui::term
