// Styled text (spans, lines, texts) and how text becomes terminal cells.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/term/style.hpp"
#include "util/utf8.hpp"

namespace telmoro::tui::term {

struct Span {
    std::string content;
    Style style;

    Span() = default;
    Span(std::string text, Style s = {}) : content(std::move(text)), style(s) {}  // NOLINT
    Span(const char* text, Style s = {}) : content(text), style(s) {}             // NOLINT
    Span(std::string_view text, Style s = {}) : content(text), style(s) {}        // NOLINT

    int width() const;
    friend bool operator==(const Span&, const Span&) = default;
};

// One row of text. Its style lies under every span's style.
struct Line {
    std::vector<Span> spans;
    Style style;

    Line() = default;
    Line(std::string text, Style s = {}) { spans.emplace_back(std::move(text), s); }  // NOLINT
    Line(const char* text, Style s = {}) { spans.emplace_back(text, s); }             // NOLINT
    Line(Span span) { spans.push_back(std::move(span)); }                             // NOLINT
    Line(std::vector<Span> s) : spans(std::move(s)) {}                                // NOLINT

    int width() const;
    // The spans' text without styles.
    std::string plain() const;
    friend bool operator==(const Line&, const Line&) = default;
};

struct Text {
    std::vector<Line> lines;
    Style style;

    Text() = default;
    Text(std::vector<Line> l) : lines(std::move(l)) {}     // NOLINT
    Text(Line line) { lines.push_back(std::move(line)); }  // NOLINT
    // Split at "\n"; a "\r" before it is dropped like any control character.
    static Text raw(std::string_view s, Style style = {});
};

// Columns a TAB takes, so that code indentation survives.
inline constexpr int kTabWidth = 4;

// Bidirectional embeddings, overrides and isolates: text from a server or an
// issue file could use them to show itself in another order than it reads.
inline bool is_bidi_control(char32_t cp) {
    return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// Width of one code point as drawn: -1 for control characters (C0, DEL, C1
// and the bidirectional controls), which are never drawn, else 0, 1 or 2.
inline int glyph_width(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return 1;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || is_bidi_control(cp)) return -1;
    return util::codepoint_width(cp);
}

// Calls f(symbol, width) for each glyph of `s` in order. A glyph is one code
// point of width 1 or 2 with the zero-width code points that follow it.
// Control characters, as glyph_width counts them, are dropped (a TAB becomes
// four one-column blanks), so no text can reach the terminal as an escape
// sequence or reorder what is shown; zero-width code points with nothing
// before them are dropped too. Invalid UTF-8 shows as U+FFFD.
template <class F>
void for_each_glyph(std::string_view s, F&& f) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t start = i;
        int width;
        char32_t cp;
        if (c < 0x80) {
            cp = c;
            ++i;
        } else {
            cp = util::decode_at(s, i);
        }
        width = glyph_width(cp);
        if (width < 0) {
            if (cp == U'\t')
                for (int k = 0; k < kTabWidth; ++k) f(std::string_view(" ", 1), 1);
            continue;
        }
        if (width == 0) continue;
        if (cp == 0xFFFD && i - start == 1) {
            // An invalid byte: draw the replacement character instead of it.
            f(std::string_view("\xEF\xBF\xBD", 3), 1);
            continue;
        }
        // Attach following zero-width code points (combining marks and the like).
        while (i < n && static_cast<unsigned char>(s[i]) >= 0x80) {
            std::size_t j = i;
            const char32_t next = util::decode_at(s, j);
            if (next == 0xFFFD && j - i == 1) break;
            if (glyph_width(next) != 0) break;
            i = j;
        }
        f(s.substr(start, i - start), width);
    }
}

// Display width of text as drawn (TAB counts four, control characters none).
int text_width(std::string_view s);

}  // namespace telmoro::tui::term
