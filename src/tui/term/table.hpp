// Rows of cells in columns laid out by constraints; rows that do not fit are not drawn.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "tui/term/block.hpp"
#include "tui/term/buffer.hpp"
#include "tui/term/layout.hpp"
#include "tui/term/text.hpp"

namespace telmoro::tui::term {

struct Row {
    // One line per column; a cell's own style lies over the row's.
    std::vector<Line> cells{};
    // Laid over the row's whole width.
    Style style{};
    // Empty rows below this one.
    int bottom_margin = 0;
};

struct Table {
    std::optional<Row> header{};
    std::vector<Row> rows{};
    // Instead of `rows`: `row_count` rows made on demand, so only the rows
    // that fit are ever built.
    std::size_t row_count = 0;
    std::function<Row(std::size_t)> row_at{};
    std::vector<Constraint> widths{};
    int column_spacing = 1;
    std::optional<Block> block{};
    Style style{};
    // A row to keep on screen: the rows start at the first one while it fits
    // below them, else just far enough down that it is the last one shown.
    std::optional<std::size_t> selected{};

    void render(const Rect& area, Buffer& buf) const;

  private:
    // The first row to draw of `count` rows into `height` rows.
    std::size_t first_shown(std::size_t count, int height) const;
};

}  // namespace telmoro::tui::term
