/*
 * Builds terminal escape sequences by appending to a caller's string. append_move writes a 1-based
 * cursor position. append_style_change compares two cell styles and writes one SGR sequence
 * holding only the needed parameters, joined by param's ';'. When a modifier has to be removed, it
 * resets to the default style and adds back what the target needs. Colours are written as one of
 * the 16 named codes, as 24-bit RGB, or as the terminal default.
 */
#include "tui/term/ansi.hpp"

namespace telmoro::tui::term::ansi {
namespace {

// Writes the decimal digits of v without allocating. The digits are produced lowest first and then
// copied in reverse, so 42 is stored as '2','4' and appended as "42". Ten slots fit the largest
// 32-bit unsigned value.
void append_uint(std::string& out, unsigned v) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) out += digits[--n];
}

// Appends one SGR parameter, separated from the previous one.
void param(std::string& out, bool& first, unsigned v) {
    // The first parameter opens the sequence with '[' after the ESC already written, and each
    // later one is preceded by ';'.
    out += first ? '[' : ';';
    first = false;
    append_uint(out, v);
}

void color_params(std::string& out, bool& first, const Color& c, bool foreground) {
    switch (c.kind) {
        case Color::Kind::Reset:
            param(out, first, foreground ? 39 : 49);
            break;
        case Color::Kind::Named: {
            // A named colour's index is in the low four bits of r. Values 0–7 map to 30–37 or
            // 40–47, and 8–15 to the bright 90–97 or 100–107. For example, index 9 as a foreground
            // gives 91.
            const unsigned i = c.r & 0x0F;
            const unsigned base = i < 8 ? (foreground ? 30 : 40) : (foreground ? 90 : 100);
            param(out, first, base + (i & 7));
            break;
        }
        case Color::Kind::Rgb:
            param(out, first, foreground ? 38 : 48);
            param(out, first, 2);
            param(out, first, c.r);
            param(out, first, c.g);
            param(out, first, c.b);
            break;
    }
}

}  // namespace

void append_move(std::string& out, int x, int y) {
    out += "\x1b[";
    // Terminal rows and columns count from 1, so (x=0, y=0) becomes ESC[1;1H.
    append_uint(out, static_cast<unsigned>(y + 1));
    out += ';';
    append_uint(out, static_cast<unsigned>(x + 1));
    out += 'H';
}

void append_style_change(std::string& out, const CellStyle& from, const CellStyle& to) {
    if (from == to) return;
    const std::size_t start = out.size();
    out += '\x1b';
    bool first = true;
    CellStyle cur = from;
    // A modifier that from has and to lacks can only be cleared here with a full reset (0). After
    // the reset cur is the default style, so the modifiers and colours are compared again from
    // scratch.
    if ((cur.modifiers & ~to.modifiers) != 0) {
        param(out, first, 0);
        cur = CellStyle{};
    }
    const Modifiers added = to.modifiers & ~cur.modifiers;
    if (added & kBold) param(out, first, 1);
    if (added & kDim) param(out, first, 2);
    if (added & kItalic) param(out, first, 3);
    if (added & kReversed) param(out, first, 7);
    if (!(cur.fg == to.fg)) color_params(out, first, to.fg, true);
    if (!(cur.bg == to.bg)) color_params(out, first, to.bg, false);
    // If no parameter was added, the lone ESC is cut off and nothing is written.
    if (first) {
        out.resize(start);
        return;
    }
    out += 'm';
}

}  // namespace telmoro::tui::term::ansi
