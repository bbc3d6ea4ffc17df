/*
 * Checks how the widgets lay out and style their cells. Block, Paragraph, Table, List and Clear
 * are covered, along with text widths and glyph handling. Layout tests compare rows of text from
 * the widget_rows and draw_rows helpers. Style tests draw through a Terminal into a TestBackend
 * and read single cells back. The cases cover titles and alignment, inner areas, word wrapping and
 * scrolling, column widths and clipping, and rows built lazily. They also cover wide glyphs at
 * edges and under a Clear, and control bytes in text that must never reach the terminal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw_helpers.hpp"
#include "tui/term/block.hpp"
#include "tui/term/list.hpp"
#include "tui/term/paragraph.hpp"
#include "tui/term/table.hpp"

namespace telmoro::tui::term {
namespace {

using testing::draw_rows;
using testing::widget_rows;
using Rows = std::vector<std::string>;

// Two distinct RGB colours, so a cell's foreground shows whether it took the border style or the
// box style.
constexpr Color kBorderColor = Color::rgb(47, 53, 73);
constexpr Color kBack = Color::rgb(26, 27, 38);

TEST(BlockTest, BordersAndTitles) {
    Block left{.borders = kBorderAll, .title = Line(" Hi ")};
    EXPECT_EQ(widget_rows(10, 3, left), (Rows{"┌ Hi ────┐", "│        │", "└────────┘"}));

    Block centred = left;
    centred.title_alignment = Alignment::Center;
    EXPECT_EQ(widget_rows(10, 3, centred)[0], "┌── Hi ──┐");
    // 5 title columns in 8 leave 3 blanks: 1 on the left and 2 on the right.
    centred.title = Line(" Odd ");  // 5 columns in 8: the extra blank goes right
    EXPECT_EQ(widget_rows(10, 3, centred)[0], "┌─ Odd ──┐");

    Block long_title{.borders = kBorderAll, .title = Line(" Telmoro dashboard ")};
    // A title wider than the 8 inner columns is cut at the right corner, keeping " Telmoro".
    EXPECT_EQ(widget_rows(10, 3, long_title)[0], "┌ Telmoro┐");

    // With only side borders, no top or bottom row is drawn, and every row shows both edges.
    Block sides{.borders = kBorderLeft | kBorderRight};
    EXPECT_EQ(widget_rows(4, 2, sides), (Rows{"│  │", "│  │"}));
}

TEST(BlockTest, StylesPatchWhatIsUnderneath) {
    TestBackend backend(12, 4);
    auto terminal = Terminal::create(backend);
    ASSERT_TRUE(terminal);
    Block block{.borders = kBorderAll,
                .border_style = Style().fg(kBorderColor),
                .style = Style().fg(NamedColor::White).bg(kBack),
                .title = Line({Span(" A "), Span("B", Style().fg(NamedColor::Red).bold())})};
    ASSERT_TRUE(terminal->draw([&](Frame& f) { f.render(block, f.area()); }));
    // The border takes its colour over the box's background.
    EXPECT_EQ(backend.cell(0, 0).style.fg, kBorderColor);
    EXPECT_EQ(backend.cell(0, 0).style.bg, kBack);
    // The title lies on the border: its plain part keeps the border colour,
    // its styled part sets its own colour and adds bold.
    EXPECT_EQ(backend.cell(2, 0).symbol.view(), "A");
    EXPECT_EQ(backend.cell(2, 0).style.fg, kBorderColor);
    EXPECT_EQ(backend.cell(4, 0).style.fg, Color(NamedColor::Red));
    EXPECT_EQ(backend.cell(4, 0).style.modifiers, kBold);
    EXPECT_EQ(backend.cell(4, 0).style.bg, kBack);
    // Inside, the box style.
    EXPECT_EQ(backend.cell(5, 2).style, (CellStyle{NamedColor::White, kBack, 0}));
}

TEST(BlockTest, InnerArea) {
    // Full borders take one cell from each side, so 10x5 at the origin becomes 8x3 at (1,1). A
    // title alone takes just the top row. A 1x1 area clamps to width 0 rather than going negative.
    EXPECT_EQ((Block{.borders = kBorderAll}.inner(Rect{0, 0, 10, 5})), (Rect{1, 1, 8, 3}));
    EXPECT_EQ((Block{.title = Line("t")}.inner(Rect{0, 0, 10, 5})), (Rect{0, 1, 10, 4}));
    EXPECT_EQ((Block{.borders = kBorderAll}.inner(Rect{3, 3, 1, 1})).width, 0);
}

// A Paragraph with wrapping on, starting a given number of wrapped rows down.
Paragraph wrapped(std::string text, int scroll = 0) {
    return Paragraph{.text = Text::raw(text), .wrap = true, .scroll = scroll};
}

TEST(ParagraphTest, WordWrapping) {
    struct Case {
        const char* text;
        int width;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {"hello world foo", 8, {"hello   ", "world   ", "foo     "}},
        // The first row's indentation survives; the blank at the break goes.
        {"  indented text here", 10, {"  indented", "text here ", "          "}},
        // Blanks beyond the break start the next row.
        {"ab     cd", 4, {"ab  ", "  cd", "    "}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij  "}},
        {"go abcdefghij", 4, {"go  ", "abcd", "efgh"}},
        {"日本語テキスト", 5, {"日本 ", "語テ ", "キス "}},
        {"\tcode();", 12, {"    code(); ", "            ", "            "}},
        {"one\n\ntwo", 5, {"one  ", "     ", "two  "}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(widget_rows(c.width, 3, wrapped(c.text)), c.rows) << c.text;
}

TEST(ParagraphTest, WithoutWrappingLinesAreCut) {
    Paragraph p{.text = Text::raw("a long line here\nshort")};
    EXPECT_EQ(widget_rows(6, 2, p), (Rows{"a long", "short "}));
}

TEST(ParagraphTest, ScrollSkipsWrappedRows) {
    // "aaaa bbbb" wraps into two rows, so a scroll of 2 starts at "cc".
    EXPECT_EQ(widget_rows(4, 2, wrapped("aaaa bbbb\ncc\ndd", 2)), (Rows{"cc  ", "dd  "}));
    EXPECT_EQ(widget_rows(4, 2, wrapped("aaaa bbbb\ncc", 1)), (Rows{"bbbb", "cc  "}));
    // Scrolled past the end: nothing left to show.
    EXPECT_EQ(widget_rows(4, 2, wrapped("x", 5)), (Rows{"    ", "    "}));
}

TEST(ParagraphTest, DrawsInsideItsBlock) {
    Paragraph p = wrapped("one two three");
    p.block = Block{.borders = kBorderAll, .title = Line("T")};
    // Width 9 with borders leaves 7 inner columns, exactly enough for "one two"; the title sits on
    // the top border.
    EXPECT_EQ(widget_rows(9, 4, p), (Rows{"┌T──────┐", "│one two│", "│three  │", "└───────┘"}));
}

TEST(TableTest, ColumnWidthsHeaderAndClipping) {
    Table t;
    t.header = Row{.cells = {"ID", "Title", "Pri"}, .bottom_margin = 1};
    t.widths = {Length(3), Min(0), Length(4)};
    t.rows = {Row{.cells = {"abcdef", "a title that is long", "P1"}},
              Row{.cells = {"x", "y", "z", "extra cell without a column"}},
              Row{.cells = {"not", "shown"}}};
    t.block = Block{.borders = kBorderAll, .title = Line(" Issues ")};
    // Inner width 18: 3, gap, 9, gap, 4.
    EXPECT_EQ(widget_rows(20, 6, t),
              (Rows{"┌ Issues ──────────┐", "│ID  Title     Pri │", "│                  │",
                    "│abc a title t P1  │", "│x   y         z   │", "└──────────────────┘"}));
}

TEST(TableTest, RowAndCellStyles) {
    TestBackend backend(12, 2);
    auto terminal = Terminal::create(backend);
    ASSERT_TRUE(terminal);
    Table t;
    t.widths = {Length(5), Length(5)};
    t.rows = {Row{.cells = {Line("a"), Line("b", Style().fg(NamedColor::Green))},
                  .style = Style().fg(NamedColor::White).bg(NamedColor::Blue)}};
    ASSERT_TRUE(terminal->draw([&](Frame& f) { f.render(t, f.area()); }));
    // The row style covers the whole width, gaps included.
    EXPECT_EQ(backend.cell(11, 0).style.bg, Color(NamedColor::Blue));
    EXPECT_EQ(backend.cell(5, 0).style.bg, Color(NamedColor::Blue));
    EXPECT_EQ(backend.cell(0, 0).style.fg, Color(NamedColor::White));
    // A cell's own colour over the row's background.
    EXPECT_EQ(backend.cell(6, 0).style, (CellStyle{NamedColor::Green, NamedColor::Blue, 0}));
    // The second row has no data, so it keeps the default style.
    EXPECT_EQ(backend.cell(0, 1).style, CellStyle{});
}

TEST(TableTest, OnlyVisibleRowsAreBuilt) {
    std::vector<std::size_t> built;
    Table t;
    t.widths = {Min(0)};
    // With row_count and row_at, rows are built on demand. Height 3 minus the header leaves room
    // for 2 rows, so only indices 0 and 1 may be requested out of 10000.
    t.row_count = 10000;
    t.row_at = [&](std::size_t i) {
        built.push_back(i);
        return Row{.cells = {Line("row " + std::to_string(i))}};
    };
    t.header = Row{.cells = {"Name"}};
    EXPECT_EQ(widget_rows(8, 3, t), (Rows{"Name    ", "row 0   ", "row 1   "}));
    EXPECT_EQ(built, (std::vector<std::size_t>{0, 1}));
}

TEST(ListTest, ItemsWithStylesAcrossTheWidth) {
    TestBackend backend(10, 3);
    auto terminal = Terminal::create(backend);
    ASSERT_TRUE(terminal);
    List list{.items = {ListItem{" * Open"}, ListItem{"   Closed", Style().bg(NamedColor::Cyan)},
                        ListItem{"   All"}, ListItem{"   hidden"}}};
    ASSERT_TRUE(terminal->draw([&](Frame& f) { f.render(list, f.area()); }));
    // Four items in 3 rows: the fourth is not drawn.
    EXPECT_EQ(backend.rows(), (Rows{" * Open   ", "   Closed ", "   All    "}));
    // An item's style covers the full width, up to the last column.
    EXPECT_EQ(backend.cell(9, 1).style.bg, Color(NamedColor::Cyan));
    EXPECT_EQ(backend.cell(9, 0).style.bg, Color::reset());
}

TEST(ClearTest, BlanksAPopupAreaAndItsStyle) {
    TestBackend backend(8, 3);
    auto terminal = Terminal::create(backend);
    ASSERT_TRUE(terminal);
    ASSERT_TRUE(terminal->draw([](Frame& f) {
        f.render(Paragraph{.text = Text::raw("xxxxxxxx\nxx日本xx\nxxxxxxxx"),
                           .style = Style().bg(NamedColor::Red)},
                 f.area());
        // Cuts the first wide glyph in half: its other half goes too.
        f.render(Clear{}, Rect{3, 0, 3, 2});
    }));
    // "日" spans columns 2-3 of row 1, so clearing column 3 also blanks column 2. "本" at columns
    // 4-5 lies inside the area. Row 0 loses only columns 3 to 5.
    EXPECT_EQ(backend.rows(), (Rows{"xxx   xx", "xx    xx", "xxxxxxxx"}));
    // Cleared cells lose the red background as well as their text, while column 2 of row 0,
    // outside the area, keeps it.
    EXPECT_EQ(backend.cell(4, 0).style, CellStyle{});
    EXPECT_EQ(backend.cell(2, 0).style.bg, Color(NamedColor::Red));
}

TEST(TextTest, WideCharactersAtTheRightEdge) {
    auto rows = draw_rows(5, 3, [](Frame& f) {
        f.buffer().set_string(0, 0, "abcd界x", Style());  // does not fit: dropped, and the rest
        f.buffer().set_string(0, 1, "abc界", Style());    // fits exactly
        f.buffer().set_string(0, 2, "界界界", Style());
        f.buffer().set_string(1, 2, "y", Style());  // over the second half of a wide glyph
    });
    // In row 2 the third "界" would need columns 4-5, so it is not drawn. "y" over column 1 cuts
    // the first "界", which leaves column 0 blank.
    EXPECT_EQ(rows, (Rows{"abcd ", "abc界", " y界 "}));
}

TEST(TextTest, ControlCharactersNeverReachTheTerminal) {
    TestBackend backend(20, 1);
    auto terminal = Terminal::create(backend);
    ASSERT_TRUE(terminal);
    backend.take_written();
    // The string embeds ESC, BEL, the two-byte C1 CSI, DEL, CR, LF and an OSC 52 request between
    // printable characters.
    const std::string hostile =
        "a\x1b[31mb\x07"
        "c\xc2\x9b"
        "2Jd\x7f"
        "e\r\nf\x1b]52;c;eA==\x07";
    ASSERT_TRUE(terminal->draw(
        [&](Frame& f) { f.render(Paragraph{.text = Text(Line(hostile))}, f.area()); }));
    // Only the printable bytes remain, and they fill exactly 20 columns, so the trailing "==" is
    // cut by the width.
    EXPECT_EQ(backend.row(0), "a[31mbc2Jdef]52;c;eA");
    const std::string out = backend.take_written();
    // Only the toolkit's own sequences: no BEL, no C1, no ESC that is not ours.
    EXPECT_EQ(out.find('\x07'), std::string::npos);
    EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[31m"), std::string::npos);
    EXPECT_EQ(out.find("\x1b]"), std::string::npos);
    // The OSC 52 request in the text never reaches the backend as an OSC string.
    EXPECT_TRUE(backend.osc_strings().empty());
}

TEST(TextTest, WidthsOfText) {
    EXPECT_EQ(text_width("abc"), 3);
    EXPECT_EQ(text_width("日本"), 4);
    EXPECT_EQ(text_width("e\u0301"), 1);  // a combining mark takes no cell
    EXPECT_EQ(text_width("\t"), 4);
    // The 4-byte sequence measures 3: ESC takes no cell, and "[1m" takes one per byte.
    EXPECT_EQ(text_width("\x1b[1m"), 3);
    // A Line's width is the sum of its spans: 2 for "ab" plus 2 for "日".
    EXPECT_EQ((Line({Span("ab"), Span("日")}).width()), 4);
}

TEST(TextTest, CombiningMarksStayWithTheirGlyph) {
    auto rows = draw_rows(4, 1, [](Frame& f) { f.buffer().set_string(0, 0, "e\u0301x", Style()); });
    // The combining mark shares the first cell with "e", so 3 bytes of text fill 2 cells, and 2
    // blanks pad the row to 4.
    EXPECT_EQ(rows[0], "e\u0301x  ");
}

}  // namespace
}  // namespace telmoro::tui::term
