// Splitting a rectangle into segments by length, minimum and percentage constraints.
#pragma once

#include <span>
#include <vector>

#include "tui/term/geometry.hpp"

namespace telmoro::tui::term {

enum class Direction { Horizontal, Vertical };

struct Constraint {
    enum class Kind { Length, Min, Percentage };
    Kind kind = Kind::Length;
    int value = 0;

    friend constexpr bool operator==(const Constraint&, const Constraint&) = default;
};

constexpr Constraint Length(int n) {
    return {Constraint::Kind::Length, n};
}
constexpr Constraint Min(int n) {
    return {Constraint::Kind::Min, n};
}
constexpr Constraint Percentage(int p) {
    return {Constraint::Kind::Percentage, p};
}

// One rectangle per constraint, in order, `spacing` cells apart:
// - Length(n) is n cells; Percentage(p) is p % of the whole length, rounded
//   down; Min(n) is at least n cells.
// - What is left over is shared equally by the Min segments (the first ones
//   get one more when it does not divide); without Min segments it stays
//   unused after the last segment.
// - When the segments and gaps need more than the length, segments shrink
//   from the last one backwards; nothing reaches outside `area`.
std::vector<Rect> split(const Rect& area, Direction direction,
                        std::span<const Constraint> constraints, int spacing = 0);

inline std::vector<Rect> split(const Rect& area, Direction direction,
                               std::initializer_list<Constraint> constraints, int spacing = 0) {
    return split(area, direction,
                 std::span<const Constraint>(constraints.begin(), constraints.size()), spacing);
}

}  // namespace telmoro::tui::term
