// The servers screen's popups (add server, rename, remove), drawn over its table.
#pragma once

#include "tui/term/geometry.hpp"

namespace telmoro::tui {
struct App;
namespace term {
class Frame;
}

namespace servers {
// `body` is the screen's body area; draws the open popups in their order.
void draw_popups(term::Frame& frame, term::Rect body, const App& app);
}  // namespace servers

}  // namespace telmoro::tui
