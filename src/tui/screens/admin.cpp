// The admin screen. Placeholder until it is drawn.
#include "tui/app/app.hpp"
#include "tui/screens/screens.hpp"

namespace telmoro::tui::admin {

void draw(term::Frame&, term::Rect, const App&) {}

}  // namespace telmoro::tui::admin
