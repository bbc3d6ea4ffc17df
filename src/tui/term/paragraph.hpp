// Text in an area, cut or word-wrapped at its width, scrolled down by whole rows.
#pragma once

#include <optional>

#include "tui/term/block.hpp"
#include "tui/term/buffer.hpp"
#include "tui/term/text.hpp"

namespace telmoro::tui::term {

struct Paragraph {
    Text text{};
    std::optional<Block> block{};
    // Laid over the whole area first.
    Style style{};
    // Without wrapping, lines are cut at the right edge.
    bool wrap = false;
    // Rows (after wrapping) skipped at the top.
    int scroll = 0;

    void render(const Rect& area, Buffer& buf) const;
};

}  // namespace telmoro::tui::term
