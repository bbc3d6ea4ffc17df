// The escape sequences the toolkit writes to the terminal.
#pragma once

#include <string>
#include <string_view>

#include "tui/term/style.hpp"

namespace telmoro::tui::term::ansi {

inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
// Click, drag and motion reports, in the URXVT and SGR encodings.
inline constexpr std::string_view kEnableMouseCapture =
    "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1015h\x1b[?1006h";
inline constexpr std::string_view kDisableMouseCapture =
    "\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kResetStyle = "\x1b[0m";
inline constexpr std::string_view kClearScreen = "\x1b[2J";

// Cursor to the 0-based column x, row y.
void append_move(std::string& out, int x, int y);
// The shortest SGR sequence that turns style `from` into `to` (nothing when equal).
void append_style_change(std::string& out, const CellStyle& from, const CellStyle& to);

}  // namespace telmoro::tui::term::ansi
