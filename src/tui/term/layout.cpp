/*
 * Works out each segment's size along the split direction in one pass. Then it either gives the
 * leftover length to Min segments or trims an overflow from the end, and finally places segments
 * one after another with gaps between. Sizes and positions are clamped so that every rectangle
 * stays inside area.
 */
#include "tui/term/layout.hpp"

#include <algorithm>

namespace telmoro::tui::term {

std::vector<Rect> split(const Rect& area, Direction direction,
                        std::span<const Constraint> constraints, int spacing) {
    const bool horizontal = direction == Direction::Horizontal;
    const int total = horizontal ? area.width : area.height;
    const int n = static_cast<int>(constraints.size());
    spacing = std::max(0, spacing);

    std::vector<int> sizes(constraints.size());
    // Gaps are counted first and are never shrunk; only segments give way to an overflow.
    int used = n > 1 ? spacing * (n - 1) : 0;
    int min_count = 0;
    for (int i = 0; i < n; ++i) {
        const Constraint& c = constraints[i];
        const int v = std::max(0, c.value);
        switch (c.kind) {
            case Constraint::Kind::Length:
                sizes[i] = v;
                break;
            case Constraint::Kind::Min:
                sizes[i] = v;
                ++min_count;
                break;
            case Constraint::Kind::Percentage:
                // Uses long long so that total times 100 cannot overflow; total 7 at 50 % gives 3.
                sizes[i] = static_cast<int>(static_cast<long long>(total) * std::min(v, 100) / 100);
                break;
        }
        used += sizes[i];
    }

    if (used < total && min_count > 0) {
        const int leftover = total - used;
        int share = leftover / min_count;
        int extra = leftover % min_count;
        for (int i = 0; i < n; ++i) {
            if (constraints[i].kind != Constraint::Kind::Min) continue;
            // For example, 5 cells over two Min segments give share 2 and extra 1, so the first
            // gets 3 more and the second 2.
            sizes[i] += share + (extra > 0 ? 1 : 0);
            if (extra > 0) --extra;
        }
    } else if (used > total) {
        int excess = used - total;
        for (int i = n - 1; i >= 0 && excess > 0; --i) {
            const int cut = std::min(sizes[i], excess);
            sizes[i] -= cut;
            excess -= cut;
        }
    }

    std::vector<Rect> out;
    out.reserve(constraints.size());
    const int start = horizontal ? area.x : area.y;
    const int end = start + total;
    int pos = start;
    for (int i = 0; i < n; ++i) {
        // When gaps alone exceed the length, later segments start at the end with length 0.
        const int begin = std::min(pos, end);
        const int len = std::max(0, std::min(sizes[i], end - begin));
        if (horizontal)
            out.push_back(Rect{begin, area.y, len, area.height});
        else
            out.push_back(Rect{area.x, begin, area.width, len});
        pos += sizes[i] + spacing;
    }
    return out;
}

}  // namespace telmoro::tui::term
