/*
 * Holds one frame as a row-major grid of cells covering area_. A glyph two columns wide fills its
 * own cell plus a following cover cell of width 0, and put, clear_cell and diff all keep that
 * pairing intact. The text functions walk the glyphs in order and stop at a limit column. diff
 * compares two buffers and lists only the cells that changed, skipping cover cells.
 */
#include "tui/term/buffer.hpp"

#include <algorithm>
#include <cstring>

namespace telmoro::tui::term {

// When s is longer than kCapacity, the cut moves back while the byte at the cut is a UTF-8
// continuation byte (10xxxxxx), so it lands at the start of a code point.
void Symbol::assign(std::string_view s) {
    if (s.size() > kCapacity) {
        // Cut at a code point boundary: a base glyph is never longer than 4 bytes.
        std::size_t cut = kCapacity;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        s = s.substr(0, cut);
    }
    std::memcpy(bytes_.data(), s.data(), s.size());
    size_ = static_cast<std::uint8_t>(s.size());
}

Buffer::Buffer(Rect area) {
    resize(area);
}

void Buffer::reset() {
    std::fill(cells_.begin(), cells_.end(), Cell{});
}

void Buffer::resize(Rect area) {
    // Negative sizes are clamped to 0, so the cell count is never negative.
    area.width = std::max(0, area.width);
    area.height = std::max(0, area.height);
    area_ = area;
    cells_.assign(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height),
                  Cell{});
}

namespace {

void blank(Cell& c) {
    c.symbol = Symbol();
    c.width = 1;
}

}  // namespace

void Buffer::put(int x, int y, std::string_view symbol, int width, const Style& style) {
    // Widths other than 1 or 2 are ignored, and a wide glyph is dropped when its cover cell would
    // lie outside the area.
    if (!area_.contains(x, y) || width < 1 || width > 2) return;
    if (width == 2 && x + 1 >= area_.right()) return;
    const std::size_t i = index(x, y);
    Cell& c = cells_[i];
    // Never leave half of a wide glyph behind.
    if (c.width == 0 && x > area_.x && cells_[i - 1].width == 2) blank(cells_[i - 1]);
    if (c.width == 2 && x + 1 < area_.right()) blank(cells_[i + 1]);
    c.symbol.assign(symbol);
    c.width = static_cast<std::uint8_t>(width);
    // The new style is applied over the cell's existing style rather than replacing it.
    c.style.apply(style);
    if (width == 2) {
        Cell& cover = cells_[i + 1];
        // The new cover cell may have been the head of another wide glyph, so that glyph's cover
        // at i+2 is blanked too.
        if (cover.width == 2 && x + 2 < area_.right()) blank(cells_[i + 2]);
        cover.symbol.assign({});
        cover.width = 0;
        cover.style = c.style;
    }
}

void Buffer::clear_cell(int x, int y) {
    if (!area_.contains(x, y)) return;
    const std::size_t i = index(x, y);
    Cell& c = cells_[i];
    if (c.width == 0 && x > area_.x && cells_[i - 1].width == 2) blank(cells_[i - 1]);
    if (c.width == 2 && x + 1 < area_.right()) blank(cells_[i + 1]);
    c = Cell{};
}

int Buffer::draw_text(int x, int y, std::string_view text, const Style& style, int limit,
                      bool& stopped) {
    for_each_glyph(text, [&](std::string_view sym, int w) {
        if (stopped) return;
        // A glyph that would cross the limit stops this text and every later span in the line. For
        // example, with x 9 and limit 10, a wide glyph stops drawing and leaves column 9
        // untouched.
        if (x + w > limit) {
            stopped = true;
            return;
        }
        // Glyphs left of the area still move x forward without drawing, so text that starts
        // off-screen is clipped instead of shifted.
        if (x >= area_.x) put(x, y, sym, w, style);
        x += w;
    });
    return x;
}

int Buffer::set_string(int x, int y, std::string_view text, const Style& style, int max_width) {
    if (y < area_.y || y >= area_.bottom()) return x;
    bool stopped = false;
    // The limit is the nearer of the area's right edge and x + max_width. A negative max_width
    // counts as 0, so nothing is drawn.
    return draw_text(x, y, text, style, std::min(area_.right(), x + std::max(0, max_width)),
                     stopped);
}

int Buffer::set_line(int x, int y, const Line& line, int max_width, const Style& base) {
    if (y < area_.y || y >= area_.bottom()) return x;
    const int limit = std::min(area_.right(), x + std::max(0, max_width));
    // Styles stack in this order: base, then the line's style, then each span's style.
    const Style line_style = base.patch(line.style);
    bool stopped = false;
    for (const Span& span : line.spans) {
        if (stopped || x >= limit) break;
        x = draw_text(x, y, span.content, line_style.patch(span.style), limit, stopped);
    }
    return x;
}

void Buffer::set_style(const Rect& rect, const Style& style) {
    const Rect r = rect.intersection(area_);
    for (int y = r.y; y < r.bottom(); ++y) {
        Cell* row = &cells_[index(r.x, y)];
        // The intersection keeps r inside area_, so each row pointer and its r.width cells stay
        // within cells_.
        for (int k = 0; k < r.width; ++k) row[k].style.apply(style);
    }
}

std::string Buffer::row_text(int y) const {
    std::string out;
    if (y < area_.y || y >= area_.bottom()) return out;
    // A cover cell has an empty symbol, so a wide glyph appears once in the text.
    for (int x = area_.x; x < area_.right(); ++x) out += cell(x, y).symbol.view();
    return out;
}

// If the areas differ, every cell of next counts as changed. The cell after a wide glyph is
// skipped, because the terminal fills it when it draws the glyph.
void diff(const Buffer& prev, const Buffer& next, std::vector<CellUpdate>& out) {
    out.clear();
    const Rect& a = next.area();
    const auto& pc = prev.cells();
    const auto& nc = next.cells();
    const bool comparable = prev.area() == a;
    std::size_t i = 0;
    for (int y = a.y; y < a.bottom(); ++y) {
        int covered = 0;
        for (int x = a.x; x < a.right(); ++x, ++i) {
            const Cell& c = nc[i];
            if (covered > 0) {
                --covered;
                continue;
            }
            // Each update holds a pointer into next's cells, so it stays valid only while next is
            // neither resized nor destroyed.
            if (!comparable || !(c == pc[i])) out.push_back(CellUpdate{x, y, &c});
            if (c.width == 2) covered = 1;
        }
    }
}

}  // namespace telmoro::tui::term
