#include "tui/tty_screen_modes.hpp"

#include <cstdio>

#include "tui/term/tty.hpp"

namespace telmoro::tui {
namespace {

// The sequences go straight to the descriptor; what stdio still holds is
// written too, so nothing printed earlier turns up inside a frame.
Status flush_stdout() {
    if (std::fflush(stdout) != 0) return fail("Failed to flush standard output");
    return {};
}

}  // namespace

Status TtyScreenModes::enter() {
    TELMORO_TRY(flush_stdout());
    return term::enter_full_screen();
}

Status TtyScreenModes::leave() {
    TELMORO_TRY(term::leave_full_screen());
    return flush_stdout();
}

}  // namespace telmoro::tui
