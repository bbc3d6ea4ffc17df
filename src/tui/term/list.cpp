/*
 * Fills the area with style and lets the optional block draw and shrink the space. Then it gives
 * each item one row: the item's style across the row, then its line.
 */
#include "tui/term/list.hpp"

namespace telmoro::tui::term {

void List::render(const Rect& area, Buffer& buf) const {
    if (area.empty()) return;
    buf.set_style(area, style);
    Rect inner = area;
    if (block) {
        block->render(area, buf);
        inner = block->inner(area);
    }
    int y = inner.y;
    for (const ListItem& item : items) {
        if (y >= inner.bottom() || inner.width <= 0) break;
        buf.set_style(Rect{inner.x, y, inner.width, 1}, item.style);
        buf.set_line(inner.x, y, item.content, inner.width);
        ++y;
    }
}

}  // namespace telmoro::tui::term
