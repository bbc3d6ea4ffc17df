// The dashboard screen. Placeholder until it is drawn.
#include "tui/app/app.hpp"
#include "tui/screens/screens.hpp"

namespace telmoro::tui::dashboard {

void draw(term::Frame&, term::Rect, const App&) {}

}  // namespace telmoro::tui::dashboard
