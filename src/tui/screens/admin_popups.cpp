// The repository form of the admin screen. Placeholder until the form is drawn.
#include "tui/screens/admin_popups.hpp"

#include "tui/app/app.hpp"

namespace telmoro::tui::admin {

void draw_popups(term::Frame&, term::Rect, const App&) {}

}  // namespace telmoro::tui::admin
