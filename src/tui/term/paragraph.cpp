/*
 * Fills the area with style and lets the optional block draw and shrink the space. Then it draws
 * text.lines from the top after skipping scroll rows. Without wrap, each line is one row cut at
 * the width; with wrap, scroll counts wrapped rows, not lines.
 */
#include "tui/term/paragraph.hpp"

#include "tui/term/wrap.hpp"

namespace telmoro::tui::term {

void Paragraph::render(const Rect& area, Buffer& buf) const {
    if (area.empty()) return;
    buf.set_style(area, style);
    Rect inner = area;
    if (block) {
        block->render(area, buf);
        inner = block->inner(area);
    }
    if (inner.empty()) return;

    // A negative scroll counts as none.
    int skip = std::max(0, scroll);
    int y = inner.y;
    if (!wrap) {
        for (const Line& line : text.lines) {
            if (y >= inner.bottom()) break;
            if (skip > 0) {
                --skip;
                continue;
            }
            buf.set_line(inner.x, y++, line, inner.width, text.style);
        }
        return;
    }
    std::vector<StyledGlyph> glyphs;
    std::vector<RowRange> rows;
    for (const Line& line : text.lines) {
        if (y >= inner.bottom()) break;
        line_glyphs(line, text.style, glyphs);
        wrap_rows(glyphs, inner.width, rows);
        for (const RowRange& row : rows) {
            if (y >= inner.bottom()) break;
            if (skip > 0) {
                --skip;
                continue;
            }
            int x = inner.x;
            for (std::size_t i = row.begin; i < row.end; ++i) {
                const StyledGlyph& g = glyphs[i];
                // A wide glyph that would cross the right edge ends the row rather than being
                // split.
                if (x + g.width > inner.right()) break;
                buf.put(x, y, g.symbol, g.width, g.style);
                x += g.width;
            }
            ++y;
        }
    }
}

}  // namespace telmoro::tui::term
