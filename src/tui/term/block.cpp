/*
 * Draws and measures bordered boxes on a Buffer, and blanks areas. inner gives the space left
 * inside the chosen borders, and render lays the fill style first, then the border lines and
 * corners, then the title. Clear resets every cell of an area, and a popup can use it to hide what
 * was drawn underneath.
 */
#include "tui/term/block.hpp"

namespace telmoro::tui::term {

// Shrinks the area by one cell per chosen border. The clamp keeps widths and heights from going
// negative; for example, width 1 with both side borders gives width 0. A title takes the top row
// even without a top border.
Rect Block::inner(const Rect& area) const {
    Rect r = area;
    auto shrink = [](int& pos, int& len, int by_start, int by_end) {
        const int start = std::min(by_start, len);
        pos += start;
        len -= start;
        len -= std::min(by_end, len);
    };
    shrink(r.x, r.width, (borders & kBorderLeft) ? 1 : 0, (borders & kBorderRight) ? 1 : 0);
    const bool top = (borders & kBorderTop) || title.has_value();
    shrink(r.y, r.height, top ? 1 : 0, (borders & kBorderBottom) ? 1 : 0);
    return r;
}

void Block::render(const Rect& area, Buffer& buf) const {
    if (area.empty()) return;
    buf.set_style(area, style);
    const bool left = borders & kBorderLeft, right = borders & kBorderRight;
    const bool top = borders & kBorderTop, bottom = borders & kBorderBottom;
    const int x0 = area.x, x1 = area.right() - 1, y0 = area.y, y1 = area.bottom() - 1;
    if (top || bottom)
        for (int x = x0; x <= x1; ++x) {
            if (top) buf.put(x, y0, "─", 1, border_style);
            if (bottom) buf.put(x, y1, "─", 1, border_style);
        }
    if (left || right)
        for (int y = y0; y <= y1; ++y) {
            if (left) buf.put(x0, y, "│", 1, border_style);
            if (right) buf.put(x1, y, "│", 1, border_style);
        }
    if (top && left) buf.put(x0, y0, "┌", 1, border_style);
    if (top && right) buf.put(x1, y0, "┐", 1, border_style);
    if (bottom && left) buf.put(x0, y1, "└", 1, border_style);
    if (bottom && right) buf.put(x1, y1, "┘", 1, border_style);

    if (!title) return;
    const int start = x0 + (left ? 1 : 0);
    const int room = area.width - (left ? 1 : 0) - (right ? 1 : 0);
    if (room <= 0) return;
    const int width = std::min(title->width(), room);
    // A centred title sits in the middle of the space between the side borders. For example, room
    // 20 and title width 8 gives x = start + 6.
    const int x = title_alignment == Alignment::Center ? start + (room - width) / 2 : start;
    // The width limit ends at the right border, so a long title is cut before it covers the right
    // corner.
    buf.set_line(x, y0, *title, room - (x - start));
}

// Each cell goes through clear_cell, so a wide glyph that is cut by the area's edge loses its
// other half too.
void Clear::render(const Rect& area, Buffer& buf) const {
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x) buf.clear_cell(x, y);
}

}  // namespace telmoro::tui::term
