// Control characters in outside text (servers, issue files) before it reaches a terminal.
#pragma once

#include <string>
#include <string_view>

namespace telmoro::util {

// C0 controls, DEL, C1 controls and the bidirectional embedding, override and
// isolate controls (U+202A–U+202E, U+2066–U+2069): characters a terminal
// acts on instead of showing, or that reorder the text around them.
bool is_terminal_control(char32_t cp);

// `text` without those characters, keeping line feeds and tabs; invalid
// UTF-8 becomes U+FFFD (a stray byte 0x80–0x9F is a C1 control to some
// terminals).
std::string strip_controls(std::string_view text);

}  // namespace telmoro::util
