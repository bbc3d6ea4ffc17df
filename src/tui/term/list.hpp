// Items drawn one a row from the top; items that do not fit are not drawn.
#pragma once

#include <optional>
#include <vector>

#include "tui/term/block.hpp"
#include "tui/term/buffer.hpp"
#include "tui/term/text.hpp"

namespace telmoro::tui::term {

struct ListItem {
    Line content{};
    // Laid over the item's whole row.
    Style style{};
};

struct List {
    std::vector<ListItem> items{};
    std::optional<Block> block{};
    Style style{};

    void render(const Rect& area, Buffer& buf) const;
};

}  // namespace telmoro::tui::term
