// How every screen tells keys apart: by code, a character key by its character
// alone (modifiers only matter for the quit key).
#pragma once

#include "tui/term/keys.hpp"

namespace telmoro::tui::keys {

// The key's character, or 0 for a key that is not a character.
inline char32_t char_of(const term::KeyEvent& key) {
    return key.code == term::KeyCode::Char ? key.ch : 0;
}
inline bool is_char(const term::KeyEvent& key, char32_t ch) {
    return char_of(key) == ch;
}
inline bool is_up(const term::KeyEvent& key) {
    return key.code == term::KeyCode::Up || is_char(key, U'k');
}
inline bool is_down(const term::KeyEvent& key) {
    return key.code == term::KeyCode::Down || is_char(key, U'j');
}
inline bool is_back(const term::KeyEvent& key) {
    return key.code == term::KeyCode::Esc || is_char(key, U'q');
}

}  // namespace telmoro::tui::keys
