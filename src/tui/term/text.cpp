/*
 * Width and plain-text helpers built on for_each_glyph, and Text::raw, which makes one Line per
 * newline-separated piece.
 */
#include "tui/term/text.hpp"

namespace telmoro::tui::term {

// A TAB counts 4 and controls 0, so "a\tb" is 6.
int text_width(std::string_view s) {
    int w = 0;
    for_each_glyph(s, [&](std::string_view, int gw) { w += gw; });
    return w;
}

int Span::width() const {
    return text_width(content);
}

int Line::width() const {
    int w = 0;
    for (const Span& s : spans) w += s.width();
    return w;
}

std::string Line::plain() const {
    std::string out;
    for (const Span& s : spans) out += s.content;
    return out;
}

Text Text::raw(std::string_view s, Style style) {
    Text t;
    std::size_t pos = 0;
    // "" gives one empty line, and a trailing newline adds a final empty line.
    while (true) {
        const std::size_t nl = s.find('\n', pos);
        t.lines.emplace_back(
            std::string(s.substr(pos, nl == std::string_view::npos ? nl : nl - pos)), style);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return t;
}

}  // namespace telmoro::tui::term
