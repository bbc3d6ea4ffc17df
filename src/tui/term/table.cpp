/*
 * Draws the table: its style and optional block over the area, then the header, then body rows
 * from first_shown, each taking one row plus its bottom margin, until the inner area is full.
 * Columns are split once from the first inner row and reused for every row.
 */
#include "tui/term/table.hpp"

namespace telmoro::tui::term {
namespace {

void draw_row(const Row& row, const std::vector<Rect>& columns, const Rect& inner, int y,
              Buffer& buf) {
    // The row style covers the whole inner width, column gaps included; cells beyond the columns,
    // or columns beyond the cells, are skipped.
    buf.set_style(Rect{inner.x, y, inner.width, 1}, row.style);
    const std::size_t n = std::min(columns.size(), row.cells.size());
    for (std::size_t i = 0; i < n; ++i)
        if (columns[i].width > 0) buf.set_line(columns[i].x, y, row.cells[i], columns[i].width);
}

}  // namespace

std::size_t Table::first_shown(std::size_t count, int height) const {
    if (!selected || *selected >= count || height <= 0) return 0;
    auto rows_taken = [&](std::size_t i) {
        return 1 + std::max(0, row_at ? row_at(i).bottom_margin : rows[i].bottom_margin);
    };
    // Back from the selected row while the rows above it still fit; the
    // selected row's own margin may fall below the area.
    std::size_t first = *selected;
    // Example: height 4, selected 5, every margin 1: used starts at 1, row 4 brings it to 3, row 3
    // would make it 5, so drawing starts at row 4.
    int used = 1;
    while (first > 0 && used + rows_taken(first - 1) <= height) used += rows_taken(--first);
    return first;
}

void Table::render(const Rect& area, Buffer& buf) const {
    if (area.empty()) return;
    buf.set_style(area, style);
    Rect inner = area;
    if (block) {
        block->render(area, buf);
        inner = block->inner(area);
    }
    if (inner.empty()) return;
    const auto columns = split(Rect{inner.x, inner.y, inner.width, 1}, Direction::Horizontal,
                               widths, column_spacing);
    int y = inner.y;
    if (header) {
        draw_row(*header, columns, inner, y, buf);
        y += 1 + std::max(0, header->bottom_margin);
    }
    const std::size_t count = row_at ? row_count : rows.size();
    // The height given is only what remains below the header.
    for (std::size_t i = first_shown(count, inner.bottom() - y); i < count && y < inner.bottom();
         ++i) {
        if (row_at) {
            const Row row = row_at(i);
            draw_row(row, columns, inner, y, buf);
            y += 1 + std::max(0, row.bottom_margin);
        } else {
            draw_row(rows[i], columns, inner, y, buf);
            y += 1 + std::max(0, rows[i].bottom_margin);
        }
    }
}

}  // namespace telmoro::tui::term
