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

    void render(const Rect& area, Buffer& buf) const;
};

}  // namespace telmoro::tui::term
