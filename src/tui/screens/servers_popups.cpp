// The dialogs of the servers screen. Placeholder until they are drawn.
#include "tui/screens/servers_popups.hpp"

#include "tui/app/app.hpp"

namespace telmoro::tui::servers {

void draw_popups(term::Frame&, term::Rect, const App&) {}

}  // namespace telmoro::tui::servers
