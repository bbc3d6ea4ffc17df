// Key dispatch: which mode or screen takes a key, the search line and the filter popup.
// Placeholder until the dispatch is built.
#include "tui/app/app.hpp"

namespace telmoro::tui {

Result<bool> App::handle_key(const term::KeyEvent& key) {
    return key.is_ctrl_c();
}
Result<bool> App::handle_search_key(const term::KeyEvent&) {
    return false;
}
Result<bool> App::handle_filter_popup_key(const term::KeyEvent&) {
    return false;
}

}  // namespace telmoro::tui
