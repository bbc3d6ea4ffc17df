// Tables keep the selected row on screen, with rows given whole or made on demand.
#include <gtest/gtest.h>

#include "draw_helpers.hpp"
#include "tui/term/table.hpp"

namespace telmoro::tui::term {
namespace {

using testing::widget_rows;

// Five rows of text "r0".."r4"; every second one has an empty row below it.
Table table_of_five(bool on_demand, std::optional<std::size_t> selected) {
    Table t;
    t.widths = {Length(4)};
    t.selected = selected;
    auto make = [](std::size_t i) {
        return Row{.cells = {Line("r" + std::to_string(i))}, .bottom_margin = int(i % 2)};
    };
    if (on_demand) {
        t.row_count = 5;
        t.row_at = make;
    } else {
        for (std::size_t i = 0; i < 5; ++i) t.rows.push_back(make(i));
    }
    return t;
}

TEST(TableScroll, SelectedRowIsTheLastShownOnlyWhenItWouldNotFit) {
    // Rows take 1, 2, 1, 2, 1 lines; the area has 3.
    const std::pair<std::optional<std::size_t>, std::vector<std::string>> cases[] = {
        {std::nullopt, {"r0  ", "r1  ", "    "}},
        {1, {"r0  ", "r1  ", "    "}},
        // r2 does not fit below r0 and r1: r1 (with its empty row) then r2.
        {2, {"r1  ", "    ", "r2  "}},
        {3, {"r2  ", "r3  ", "    "}},
        {4, {"r3  ", "    ", "r4  "}},
        {9, {"r0  ", "r1  ", "    "}},
    };
    for (bool on_demand : {false, true}) {
        for (const auto& [selected, rows] : cases) {
            EXPECT_EQ(widget_rows(4, 3, table_of_five(on_demand, selected)), rows)
                << on_demand << " " << selected.value_or(99);
        }
    }
}

}  // namespace
}  // namespace telmoro::tui::term
