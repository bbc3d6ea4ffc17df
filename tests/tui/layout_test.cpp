/*
 * Checks split() against a table of constraint lists, running each case horizontally and
 * vertically on an area placed at (2, 7) with a cross size of 5. The expected offsets are
 * therefore relative, and the test adds the origin before comparing. A second test covers
 * intersection, centering and insetting of rectangles.
 */
#include "tui/term/layout.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tui/term/geometry.hpp"

namespace telmoro::tui::term {
namespace {

// One table row: the length along the split, the constraints, the gap between segments and the
// expected result.
struct SplitCase {
    const char* name;
    int length;
    std::vector<Constraint> constraints;
    int spacing;
    // (position, size) of each segment along the split direction.
    std::vector<std::pair<int, int>> expected;
};

// Worked examples: 45% of 101 is 45.45, so 45. In the Min-and-gaps case, 80 minus the fixed 42
// minus 5 gaps leaves 33. For 11 split as {Min(0), Length(2), Min(1), Min(0)}, the 1 reserved for
// Min(1) leaves 8 to share among three: 2 each, with the remainder going to the first two, giving
// 3, 4 and 2. With gaps, 5+1+5 = 11 overflows 10 by one, so the last segment shrinks to 4.
TEST(LayoutTest, SplitRules) {
    const std::vector<SplitCase> cases = {
        {"frame: header, body takes the rest, footer",
         24,
         {Length(3), Min(0), Length(1)},
         0,
         {{0, 3}, {3, 20}, {23, 1}}},
        {"percentages are of the whole length, rounded down",
         101,
         {Percentage(45), Percentage(55)},
         0,
         {{0, 45}, {45, 55}}},
        {"without a Min segment the leftover stays unused",
         80,
         {Percentage(40), Length(6), Length(6), Length(10)},
         1,
         {{0, 32}, {33, 6}, {40, 6}, {47, 10}}},
        {"Min takes the leftover after fixed columns and gaps",
         80,
         {Length(4), Min(20), Length(16), Length(8), Length(4), Length(10)},
         1,
         {{0, 4}, {5, 33}, {39, 16}, {56, 8}, {65, 4}, {70, 10}}},
        {"several Min share the leftover, the first get the remainder",
         11,
         {Min(0), Length(2), Min(1), Min(0)},
         0,
         {{0, 3}, {3, 2}, {5, 4}, {9, 2}}},
        {"overflow shrinks from the last segment",
         10,
         {Length(6), Length(3), Length(4)},
         0,
         {{0, 6}, {6, 3}, {9, 1}}},
        {"overflow can empty the last segments entirely",
         5,
         {Length(4), Length(3), Min(2)},
         0,
         {{0, 4}, {4, 1}, {5, 0}}},
        {"gaps count when the segments overflow", 10, {Length(5), Length(5)}, 1, {{0, 5}, {6, 4}}},
        {"a Min larger than the area is cut to it", 3, {Min(5)}, 0, {{0, 3}}},
        {"zero length gives empty segments",
         0,
         {Length(3), Min(0), Percentage(50)},
         1,
         {{0, 0}, {0, 0}, {0, 0}}},
        {"percentages above 100 count as 100", 10, {Percentage(150)}, 0, {{0, 10}}},
    };
    for (const SplitCase& c : cases) {
        for (Direction d : {Direction::Horizontal, Direction::Vertical}) {
            const bool h = d == Direction::Horizontal;
            // The non-zero origin checks that split offsets segments from the area's position, not
            // from zero.
            const Rect area = h ? Rect{2, 7, c.length, 5} : Rect{2, 7, 5, c.length};
            const auto got = split(area, d, c.constraints, c.spacing);
            ASSERT_EQ(got.size(), c.expected.size()) << c.name;
            for (std::size_t i = 0; i < got.size(); ++i) {
                const Rect want = h ? Rect{2 + c.expected[i].first, 7, c.expected[i].second, 5}
                                    : Rect{2, 7 + c.expected[i].first, 5, c.expected[i].second};
                EXPECT_EQ(got[i], want) << c.name << " segment " << i << (h ? " (h)" : " (v)");
            }
        }
    }
}

TEST(LayoutTest, RectHelpers) {
    const Rect frame{0, 0, 80, 24};
    // A popup reaching beyond the frame is cut to it.
    EXPECT_EQ((Rect{70, 20, 20, 10}.intersection(frame)), (Rect{70, 20, 10, 4}));
    EXPECT_TRUE((Rect{90, 30, 5, 5}.intersection(frame)).empty());
    // Centred: offsets are the halved differences, floored at 0.
    EXPECT_EQ(centered(Rect{0, 3, 81, 20}, 60, 14), (Rect{10, 6, 60, 14}));
    // The wanted size is larger than the area, so the negative offsets floor at 0 and the size is
    // kept as asked, not cut.
    EXPECT_EQ(centered(Rect{4, 3, 10, 2}, 45, 5), (Rect{4, 3, 45, 5}));
    // The inside of a bordered box, never negative.
    EXPECT_EQ((Rect{1, 1, 10, 5}.inner(1, 1)), (Rect{2, 2, 8, 3}));
    // A width of 1 minus 1 on each side would be -1, so the result is empty instead.
    EXPECT_TRUE((Rect{1, 1, 1, 5}.inner(1, 1)).empty());
}

}  // namespace
}  // namespace telmoro::tui::term
