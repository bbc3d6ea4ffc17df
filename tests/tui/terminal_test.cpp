/*
 * Checks Terminal's drawing against TestBackend, which records the bytes written and keeps a model
 * screen of rows and cell styles. Each draw hands a Frame to a closure; the terminal then writes
 * only the cells that differ from its previous frame. These tests pin down when nothing is written
 * at all, and that resize and clear force a full repaint. They also check that the cursor is
 * hidden again after a request to show it. A seeded random run checks that the screen always
 * matches the last frame, and a last test checks how the backend captures OSC strings.
 */
#include "tui/term/terminal.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tui/term/ansi.hpp"
#include "tui/term/paragraph.hpp"
#include "tui/term/test_backend.hpp"

namespace telmoro::tui::term {
namespace {

// Renders raw text as one Paragraph over the whole frame. Because ASSERT_TRUE sits in a void
// helper, a failed draw ends only the helper, not the calling test.
void draw_text(Terminal& t, const std::string& text, Style style = {}) {
    ASSERT_TRUE(t.draw(
        [&](Frame& f) { f.render(Paragraph{.text = Text::raw(text), .style = style}, f.area()); }));
}

TEST(TerminalTest, OnlyChangedCellsAreWritten) {
    TestBackend backend(20, 3);
    auto t = Terminal::create(backend);
    ASSERT_TRUE(t);
    draw_text(*t, "hello\nworld");
    EXPECT_EQ(backend.row(0), "hello               ");
    EXPECT_EQ(backend.row(1), "world               ");
    EXPECT_FALSE(backend.cursor_visible());

    // The same frame again: not one byte.
    backend.take_written();
    const int flushes = backend.flushes();
    draw_text(*t, "hello\nworld");
    EXPECT_EQ(backend.written(), "");
    // An unchanged flush count shows that an identical frame does not even flush.
    EXPECT_EQ(backend.flushes(), flushes);

    // One changed cell: one move and one character between the style resets.
    draw_text(*t, "hello\nwOrld");
    // CSI 2;2H is a 1-based cursor move to column 2 of row 2, which is cell (1,1), the changed
    // "O"; an SGR reset sits on each side of it.
    EXPECT_EQ(backend.take_written(), "\x1b[0m\x1b[2;2HO\x1b[0m");
    EXPECT_EQ(backend.row(1), "wOrld               ");
}

TEST(TerminalTest, StylesReachTheScreen) {
    TestBackend backend(6, 1);
    auto t = Terminal::create(backend);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->draw([](Frame& f) {
        f.buffer().set_string(0, 0, "ab",
                              Style().fg(Color::rgb(1, 2, 3)).bg(NamedColor::DarkGray).bold());
        f.buffer().set_string(2, 0, "cd", Style().fg(NamedColor::Yellow).italic());
        f.buffer().set_string(4, 0, "e", Style().reversed().dim());
    }));
    // The second cell of "ab" carries all three parts of the style: an RGB foreground, a named
    // background and bold.
    EXPECT_EQ(backend.cell(1, 0).style,
              (CellStyle{Color::rgb(1, 2, 3), NamedColor::DarkGray, kBold}));
    EXPECT_EQ(backend.cell(2, 0).style, (CellStyle{NamedColor::Yellow, Color(), kItalic}));
    EXPECT_EQ(backend.cell(4, 0).style, (CellStyle{Color(), Color(), kReversed | kDim}));
    // Column 5 was never written, so it keeps the default style.
    EXPECT_EQ(backend.cell(5, 0).style, CellStyle{});
}

TEST(TerminalTest, ResizeRepaintsEverything) {
    TestBackend backend(10, 2);
    auto t = Terminal::create(backend);
    ASSERT_TRUE(t);
    draw_text(*t, "abc");
    // The terminal is not told of the resize; it must find the new 6x3 size on the next draw and
    // repaint every cell, because the blanked screen matches no earlier frame.
    backend.resize(6, 3);  // the screen is blank after a resize
    draw_text(*t, "abc\nde");
    EXPECT_EQ(t->area(), (Rect{0, 0, 6, 3}));
    EXPECT_EQ(backend.rows(), (std::vector<std::string>{"abc   ", "de    ", "      "}));
}

TEST(TerminalTest, ClearRepaintsOnTheNextFrame) {
    TestBackend backend(5, 1);
    auto t = Terminal::create(backend);
    ASSERT_TRUE(t);
    draw_text(*t, "abc");
    // After clear, a redraw of the same "abc" must still reach the screen over the outside
    // "zzzzz". So clear makes the next draw ignore what the previous frame held.
    ASSERT_TRUE(t->clear());
    // Someone else wrote over the screen meanwhile.
    ASSERT_TRUE(backend.write("\x1b[1;1Hzzzzz"));
    draw_text(*t, "abc");
    EXPECT_EQ(backend.row(0), "abc  ");
}

TEST(TerminalTest, CursorIsHiddenOnceAndShownOnRequest) {
    TestBackend backend(3, 1);
    auto t = Terminal::create(backend);
    ASSERT_TRUE(t);
    draw_text(*t, "a");
    EXPECT_FALSE(backend.cursor_visible());
    ASSERT_TRUE(t->show_cursor());
    EXPECT_TRUE(backend.cursor_visible());
    backend.take_written();
    draw_text(*t, "a");  // unchanged cells, but the cursor must go again
    // Every cell is unchanged, so the only bytes written are the sequence that hides the cursor
    // again after show_cursor.
    EXPECT_EQ(backend.take_written(), ansi::kHideCursor);
}

// Whatever sequence of frames is drawn, the screen ends up showing the last
// one: the diff never misses a cell, also around wide glyphs.
TEST(TerminalTest, ScreenAlwaysMatchesTheLastFrame) {
    // A fixed seed makes any failing frame number reproducible.
    std::mt19937 rng(7);
    // The pieces mix wide glyphs, a combining mark and a tab, so strings overwrite halves of wide
    // cells in many orders.
    const std::vector<std::string> pieces = {"a", "b", " ", "界", "日本", "é", "x\u0301", "\t"};
    const std::vector<Style> styles = {Style(), Style().fg(NamedColor::Red),
                                       Style().bg(Color::rgb(9, 9, 9)).bold(), Style().italic()};
    TestBackend backend(13, 4);
    auto t = Terminal::create(backend);
    ASSERT_TRUE(t);
    for (int frame = 0; frame < 300; ++frame) {
        Buffer expected;
        ASSERT_TRUE(t->draw([&](Frame& f) {
            for (int k = 0; k < 12; ++k) {
                std::string s;
                for (int n = rng() % 6; n > 0; --n) s += pieces[rng() % pieces.size()];
                f.buffer().set_string(static_cast<int>(rng() % 13), static_cast<int>(rng() % 4), s,
                                      styles[rng() % styles.size()]);
            }
            // The buffer is copied only after all 12 writes, so it is the exact frame the terminal
            // diffs.
            expected = f.buffer();
        }));
        for (int y = 0; y < 4; ++y) {
            ASSERT_EQ(backend.row(y), expected.row_text(y)) << "frame " << frame;
            for (int x = 0; x < 13; ++x) {
                // Cells of width 0 are left out of the style comparison; the row text above
                // already covers them.
                if (expected.cell(x, y).width == 0) continue;
                ASSERT_EQ(backend.cell(x, y).style, expected.cell(x, y).style)
                    << "frame " << frame << " cell " << x << "," << y;
            }
        }
    }
}

TEST(TestBackendTest, CapturesOscStrings) {
    TestBackend backend(4, 1);
    // The backend collects OSC strings closed by BEL or by ESC \. A string split across two writes
    // is joined, stored without its terminator and never drawn on the row.
    ASSERT_TRUE(backend.write("\x1b]52;c;aGk=\x07"));
    ASSERT_TRUE(backend.write("\x1b]52;c;"));  // arrives in two writes
    ASSERT_TRUE(backend.write("eA==\x1b\\"));
    EXPECT_EQ(backend.osc_strings(), (std::vector<std::string>{"52;c;aGk=", "52;c;eA=="}));
    EXPECT_EQ(backend.row(0), "    ");
}

}  // namespace
}  // namespace telmoro::tui::term
