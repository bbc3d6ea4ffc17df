// A box: borders, a fill style and a title on the top border.
#pragma once

#include <cstdint>
#include <optional>

#include "tui/term/buffer.hpp"
#include "tui/term/geometry.hpp"
#include "tui/term/style.hpp"
#include "tui/term/text.hpp"

namespace telmoro::tui::term {

using Borders = std::uint8_t;
inline constexpr Borders kBorderNone = 0;
inline constexpr Borders kBorderTop = 1 << 0;
inline constexpr Borders kBorderBottom = 1 << 1;
inline constexpr Borders kBorderLeft = 1 << 2;
inline constexpr Borders kBorderRight = 1 << 3;
inline constexpr Borders kBorderAll = kBorderTop | kBorderBottom | kBorderLeft | kBorderRight;

enum class Alignment { Left, Center };

struct Block {
    Borders borders = kBorderNone;
    Style border_style{};
    // Laid over the whole box before anything else is drawn.
    Style style{};
    // On the top row, between the corners; it takes the border's style
    // under its own.
    std::optional<Line> title{};
    Alignment title_alignment = Alignment::Left;

    // The area inside the borders (and below a title without a top border).
    Rect inner(const Rect& area) const;
    void render(const Rect& area, Buffer& buf) const;
};

// Blanks an area (every cell reset to the default style), e.g. under a popup.
struct Clear {
    void render(const Rect& area, Buffer& buf) const;
};

}  // namespace telmoro::tui::term
