/*
 * An in-memory terminal that plays back what it is written: write keeps every byte, appends it to
 * pending_ and parses CSI sequences, OSC strings, control bytes and UTF-8 glyphs, leaving an
 * incomplete sequence or character in pending_ for the next write. CSI goes to csi, which tracks
 * private modes, cursor moves and screen clears and passes SGR to sgr to set the pen; glyphs go to
 * print, which puts them into screen_ at the cursor in the pen's style. Cursor positions are
 * zero-based here and one-based in the sequences.
 */
#include "tui/term/test_backend.hpp"

#include <charconv>

namespace telmoro::tui::term {
namespace {

// Empty or non-numeric fields give 0, and the loop runs once past the last ';', so "" yields {0}
// and "1;" yields {1, 0}.
std::vector<int> numbers(std::string_view params) {
    std::vector<int> out;
    std::size_t pos = 0;
    while (pos <= params.size()) {
        const std::size_t end = std::min(params.find(';', pos), params.size());
        int v = 0;
        std::from_chars(params.data() + pos, params.data() + end, v);
        out.push_back(v);
        pos = end + 1;
    }
    return out;
}

Style cell_style(const CellStyle& c) {
    Style s;
    s.foreground = c.fg;
    s.background = c.bg;
    s.modifiers = c.modifiers;
    return s;
}

}  // namespace

TestBackend::TestBackend(int width, int height) : screen_(Rect{0, 0, width, height}) {}

void TestBackend::resize(int width, int height) {
    screen_.resize(Rect{0, 0, width, height});
}

Result<Size> TestBackend::size() {
    return Size{screen_.area().width, screen_.area().height};
}

Status TestBackend::flush() {
    ++flushes_;
    return {};
}

std::vector<std::string> TestBackend::rows() const {
    std::vector<std::string> out;
    for (int y = 0; y < screen_.area().height; ++y) out.push_back(row(y));
    return out;
}

std::string TestBackend::take_written() {
    std::string out;
    out.swap(written_);
    return out;
}

Status TestBackend::write(std::string_view bytes) {
    written_ += bytes;
    pending_ += bytes;
    // Parsing runs over pending_, so a sequence split across two writes is finished by the second
    // one.
    std::string_view s = pending_;
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0x1B) {
            if (i + 1 >= s.size()) break;
            if (s[i + 1] == '[') {
                std::size_t j = i + 2;
                // Bytes in 0x20–0x3F are collected as parameters and the first byte outside that
                // range is the final byte: ESC [ 2 ; 5 H gives params "2;5" and final 'H'.
                while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 &&
                       static_cast<unsigned char>(s[j]) < 0x40)
                    ++j;
                if (j >= s.size()) break;
                csi(s.substr(i + 2, j - i - 2), s[j]);
                i = j + 1;
            } else if (s[i + 1] == ']') {
                // OSC, ended by BEL or ESC backslash.
                std::size_t j = i + 2;
                std::size_t end = std::string_view::npos, next = 0;
                for (; j < s.size(); ++j) {
                    if (s[j] == '\x07') {
                        end = j;
                        next = j + 1;
                        break;
                    }
                    if (s[j] == '\x1b' && j + 1 < s.size() && s[j + 1] == '\\') {
                        end = j;
                        next = j + 2;
                        break;
                    }
                }
                if (end == std::string_view::npos) break;
                osc_.emplace_back(s.substr(i + 2, end - i - 2));
                i = next;
            } else {
                i += 2;  // other two-byte sequences are not used
            }
            continue;
        }
        // CR, LF and the other controls are dropped without moving the cursor; only CSI H
        // positions it.
        if (c < 0x20 || c == 0x7F) {
            ++i;
            continue;
        }
        // One character: wait for the whole of a multi-byte one.
        const std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + len > s.size()) break;
        std::size_t j = i + len;
        // Zero-width code points that follow belong to the same glyph.
        while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x80) {
            std::size_t k = j;
            const char32_t cp = util::decode_at(s, k);
            // Stops at a code point with width, and at a one-byte decode of a high byte, which is
            // an invalid byte and is printed on its own.
            if (glyph_width(cp) != 0 || k - j == 1) break;
            j = k;
        }
        print(s.substr(i, j - i));
        i = j;
    }
    pending_.erase(0, i);
    return {};
}

// Only the first glyph of the bytes is kept, so a TAB here draws one blank; bytes that yield no
// glyph draw nothing.
void TestBackend::print(std::string_view bytes) {
    int width = 0;
    std::string symbol;
    for_each_glyph(bytes, [&](std::string_view sym, int w) {
        if (width == 0) {
            symbol = sym;
            width = w;
        }
    });
    if (width == 0) return;
    // A glyph that would cross the right edge is dropped and the cursor stays, e.g. width 2 at the
    // last column.
    if (cx_ + width > screen_.area().width) return;
    // Draw over a blank so the pen, not what was there, gives the style.
    screen_.clear_cell(cx_, cy_);
    if (width == 2) screen_.clear_cell(cx_ + 1, cy_);
    screen_.put(cx_, cy_, symbol, width, cell_style(pen_));
    cx_ += width;
}

void TestBackend::csi(std::string_view params, char final) {
    if (!params.empty() && params.front() == '?') {
        if (final != 'h' && final != 'l') return;
        for (int m : numbers(params.substr(1))) {
            if (final == 'h') {
                // The screen is blanked only when 1049 was not already on, so repeating the
                // sequence keeps what is shown.
                if (m == 1049 && !modes_.contains(1049)) screen_.reset();
                modes_.insert(m);
            } else {
                modes_.erase(m);
            }
        }
        return;
    }
    switch (final) {
        case 'H': {
            const auto n = numbers(params);
            // Missing or zero parameters count as 1: ESC[5;10H puts the cursor at x 9, y 4, and
            // ESC[H at 0, 0.
            cy_ = std::max(1, n.size() > 0 ? n[0] : 1) - 1;
            cx_ = std::max(1, n.size() > 1 ? n[1] : 1) - 1;
            break;
        }
        case 'J':
            if (params == "2") screen_.reset();
            break;
        case 'm':
            sgr(params);
            break;
        default:
            break;
    }
}

void TestBackend::sgr(std::string_view params) {
    const auto n = numbers(params);
    for (std::size_t i = 0; i < n.size(); ++i) {
        const int p = n[i];
        // Codes apply in order, so ESC[0;1;31m resets the pen, then sets bold and red.
        if (p == 0)
            pen_ = CellStyle{};
        else if (p == 1)
            pen_.modifiers |= kBold;
        else if (p == 2)
            pen_.modifiers |= kDim;
        else if (p == 3)
            pen_.modifiers |= kItalic;
        else if (p == 7)
            pen_.modifiers |= kReversed;
        else if (p == 22)
            pen_.modifiers &= static_cast<Modifiers>(~(kBold | kDim));
        else if (p == 23)
            pen_.modifiers &= static_cast<Modifiers>(~kItalic);
        else if (p == 27)
            pen_.modifiers &= static_cast<Modifiers>(~kReversed);
        else if (p >= 30 && p <= 37)
            pen_.fg = static_cast<NamedColor>(p - 30);
        else if (p >= 90 && p <= 97)
            pen_.fg = static_cast<NamedColor>(p - 90 + 8);
        else if (p >= 40 && p <= 47)
            pen_.bg = static_cast<NamedColor>(p - 40);
        else if (p >= 100 && p <= 107)
            pen_.bg = static_cast<NamedColor>(p - 100 + 8);
        else if (p == 39)
            pen_.fg = Color::reset();
        else if (p == 49)
            pen_.bg = Color::reset();
        else if ((p == 38 || p == 48) && i + 4 < n.size() && n[i + 1] == 2) {
            // Only the 38;2;r;g;b and 48;2;r;g;b forms set a colour, and only when all five
            // numbers are present.
            const Color c =
                Color::rgb(static_cast<std::uint8_t>(n[i + 2]), static_cast<std::uint8_t>(n[i + 3]),
                           static_cast<std::uint8_t>(n[i + 4]));
            (p == 38 ? pen_.fg : pen_.bg) = c;
            // Skips the 2 and the three channels so they are not read as codes of their own.
            i += 4;
        }
    }
}

}  // namespace telmoro::tui::term
