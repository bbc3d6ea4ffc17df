// Key dispatch: which mode or screen takes a key, the search line and the filter popup.
#include "tui/app/app.hpp"
#include "tui/app/key_match.hpp"
#include "util/utf8.hpp"

namespace telmoro::tui {
namespace {

using keys::is_char;
using term::KeyCode;

// The quit key works from anywhere; only here do modifiers matter.
bool is_quit(const term::KeyEvent& key) {
    // Ctrl+C: the 'c' character key with the control bit set in its modifiers.
    return is_char(key, U'c') && (key.modifiers & term::kControl) != 0;
}

// Removes the last UTF-8 code point. For "aé" (bytes 61 C3 A9), end starts at 2, steps back over
// A9 to the lead byte C3 at 1, and resize(1) leaves "a". Text made only of continuation bytes
// stops at 0 and becomes empty.
void drop_last_char(std::string& text) {
    if (text.empty()) return;
    std::size_t end = text.size() - 1;
    // Back over continuation bytes to the lead byte of the last code point.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

// Index of the last StatusFilter value (All = 2); it bounds the popup cursor.
constexpr std::size_t kLastFilter = 2;

}  // namespace

// Order decides who gets a key. Quit comes first; an open help screen swallows the next key to
// close itself; '?' opens help from any mode, so it cannot be typed into the search line or a
// form. Then the new-issue form, admin form, filter popup and search line outrank the view, and
// the Servers screen takes whatever is left.
Result<bool> App::handle_key(const term::KeyEvent& key) {
    if (is_quit(key)) return true;
    if (help_open) {
        help_open = false;
        return false;
    }
    if (is_char(key, U'?')) {
        help_open = true;
        return false;
    }
    if (new_issue_open) return handle_new_issue_key(key);
    if (admin_form_open) return handle_admin_form_key(key);
    if (filter_popup_open) return handle_filter_popup_key(key);
    if (search_active) return handle_search_key(key);
    if (view.is_dashboard()) return handle_dashboard_key(key);
    if (view.repo()) return handle_repo_key(key);
    if (view.is_admin()) return handle_admin_key(key);
    return handle_servers_key(key);
}

// Each handled key refilters the list at once; Enter keeps the query, Esc empties it, and other
// keys return before refiltering.
Result<bool> App::handle_search_key(const term::KeyEvent& key) {
    switch (key.code) {
        case KeyCode::Char:
            util::append_utf8(search_query, key.ch);
            break;
        case KeyCode::Backspace:
            drop_last_char(search_query);
            break;
        case KeyCode::Enter:
            search_active = false;
            break;
        case KeyCode::Esc:
            search_active = false;
            search_query.clear();
            break;
        default:
            return false;
    }
    apply_filter();
    return false;
}

Result<bool> App::handle_filter_popup_key(const term::KeyEvent& key) {
    if (keys::is_up(key)) {
        if (filter_cursor > 0) --filter_cursor;
    } else if (keys::is_down(key)) {
        if (filter_cursor < kLastFilter) ++filter_cursor;
    } else if (key.code == KeyCode::Enter) {
        // min keeps the cast within the three StatusFilter values.
        status_filter = static_cast<StatusFilter>(std::min(filter_cursor, kLastFilter));
        filter_popup_open = false;
        apply_filter();
    } else if (key.code == KeyCode::Esc || is_char(key, U'f')) {
        filter_popup_open = false;
    }
    return false;
}

}  // namespace telmoro::tui
