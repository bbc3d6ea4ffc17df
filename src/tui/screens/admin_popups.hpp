// The admin screen's popups (the repository form), drawn over its table.
#pragma once

#include "tui/term/geometry.hpp"

namespace telmoro::tui {
struct App;
namespace term {
class Frame;
}

namespace admin {
// `body` is the screen's body area; draws nothing while no popup is open.
void draw_popups(term::Frame& frame, term::Rect body, const App& app);
}  // namespace admin

}  // namespace telmoro::tui
