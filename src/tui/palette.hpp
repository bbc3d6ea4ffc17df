// The interface's ten named colours.
#pragma once

#include "tui/term/style.hpp"

namespace telmoro::tui::palette {

using term::Color;

// Each colour is a 24-bit RGB value fixed at compile time. Foreground, muted and dim give falling
// emphasis to text, and surface fills headers, popups and the selected row.
inline constexpr Color kForeground = Color::rgb(192, 202, 245);
inline constexpr Color kMuted = Color::rgb(169, 177, 214);
inline constexpr Color kDim = Color::rgb(86, 95, 137);
inline constexpr Color kAccent = Color::rgb(122, 162, 247);
inline constexpr Color kBorder = Color::rgb(47, 53, 73);
inline constexpr Color kSurface = Color::rgb(31, 35, 53);
inline constexpr Color kBackground = Color::rgb(26, 27, 38);
// Green marks success messages and open issues, amber in-progress or unsynced state, and red
// errors and blocked issues.
inline constexpr Color kGreen = Color::rgb(158, 206, 106);
inline constexpr Color kAmber = Color::rgb(224, 175, 104);
inline constexpr Color kRed = Color::rgb(247, 118, 142);

}  // namespace telmoro::tui::palette
