// Rectangles of terminal cells.
#pragma once

#include <algorithm>

namespace telmoro::tui::term {

struct Size {
    int width = 0;
    int height = 0;
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

// Width and height are never negative.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    constexpr int left() const { return x; }
    constexpr int top() const { return y; }
    constexpr int right() const { return x + width; }    // one past the last column
    constexpr int bottom() const { return y + height; }  // one past the last row
    constexpr bool empty() const { return width <= 0 || height <= 0; }
    constexpr bool contains(int cx, int cy) const {
        return cx >= x && cx < right() && cy >= y && cy < bottom();
    }

    // The common part; an empty rectangle at the clamped corner when they do not meet.
    constexpr Rect intersection(const Rect& o) const {
        const int l = std::max(x, o.x);
        const int t = std::max(y, o.y);
        const int r = std::min(right(), o.right());
        const int b = std::min(bottom(), o.bottom());
        return Rect{l, t, std::max(0, r - l), std::max(0, b - t)};
    }

    // Shrunk by `h` columns on the left and right and `v` rows at top and bottom.
    constexpr Rect inner(int h, int v) const {
        if (width < 2 * h || height < 2 * v)
            return Rect{x + std::min(h, width), y + std::min(v, height), 0, 0};
        return Rect{x + h, y + v, width - 2 * h, height - 2 * v};
    }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// A `width` × `height` rectangle centred in `outer`: offsets are the
// differences (floored at 0) halved, rounding down. The size is not clamped;
// drawing cuts what lies outside the frame.
constexpr Rect centered(const Rect& outer, int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    return Rect{outer.x + std::max(0, outer.width - width) / 2,
                outer.y + std::max(0, outer.height - height) / 2, width, height};
}

}  // namespace telmoro::tui::term
