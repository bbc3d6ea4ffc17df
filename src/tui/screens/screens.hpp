// Drawing of each screen, one file a screen.
#pragma once

#include "tui/term/geometry.hpp"

namespace telmoro::tui {
struct App;
namespace term {
class Frame;
}

namespace dashboard {
void draw(term::Frame& frame, term::Rect area, const App& app);
}
namespace admin {
void draw(term::Frame& frame, term::Rect area, const App& app);
}
namespace servers {
void draw(term::Frame& frame, term::Rect area, const App& app);
}
namespace repo {
void draw(term::Frame& frame, term::Rect area, const App& app);
}

}  // namespace telmoro::tui
