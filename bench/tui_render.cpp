// Drawing a full 200x60 frame of a 10,000-row table and diffing it against the last frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tui/term/block.hpp"
#include "tui/term/layout.hpp"
#include "tui/term/paragraph.hpp"
#include "tui/term/table.hpp"
#include "tui/term/terminal.hpp"
#include "tui_bench_support.hpp"

using namespace telmoro::tui::term;

using telmoro::bench::CountingBackend;
using telmoro::bench::report_bytes_per_frame;
namespace {

// One table row's cells, prepared as strings up front so the frames measure drawing and diffing
// rather than formatting.
struct Item {
    std::string symbol, id, priority, type, title, assignee;
};

// The fields cycle with i: every 7th item gets "~", priority is i % 5, the type is bug when i % 3
// == 0, and the assignee alternates. Each title carries non-ASCII text.
std::vector<Item> make_items() {
    std::vector<Item> items;
    items.reserve(10000);
    for (int i = 0; i < 10000; ++i)
        items.push_back(
            Item{i % 7 == 0 ? "~" : "o", "tm-" + std::to_string(100000 + i), std::to_string(i % 5),
                 i % 3 ? "task" : "bug",
                 "Issue number " + std::to_string(i) + " with a title of some length — 日本",
                 i % 2 ? "alice" : "bob"});
    return items;
}

// Fixed RGB colours, so every frame writes the same styles.
constexpr Color kFg = Color::rgb(192, 202, 245);
constexpr Color kMuted = Color::rgb(169, 177, 214);
constexpr Color kSurface = Color::rgb(31, 35, 53);
constexpr Color kBack = Color::rgb(26, 27, 38);
constexpr Color kBorder = Color::rgb(47, 53, 73);

// Splits the frame into a 3-row header block, a table taking the remainder and a 1-row footer. The
// table shows items from first onwards and highlights the item whose absolute index equals cursor.
void draw_screen(Frame& f, const std::vector<Item>& items, std::size_t first, std::size_t cursor) {
    const auto rows = split(f.area(), Direction::Vertical, {Length(3), Min(0), Length(1)});
    f.render(Block{.borders = kBorderAll,
                   .border_style = Style().fg(kBorder),
                   .style = Style().fg(kFg).bg(kSurface),
                   .title = Line(" [srv] org/repo "),
                   .title_alignment = Alignment::Center},
             rows[0]);
    Table t;
    t.block = Block{.borders = kBorderAll,
                    .border_style = Style().fg(kBorder),
                    .style = Style().fg(kFg).bg(kBack),
                    .title = Line(" Issues (10000) ")};
    t.header = Row{.cells = {"", "ID", "Pri", "Type", "Title", "Assignee"},
                   .style = Style().fg(kMuted).bold(),
                   .bottom_margin = 1};
    t.widths = {Length(1), Length(12), Length(4), Length(6), Min(10), Length(12)};
    // Counting from first lets row_at(i) map to items[first + i]. Worked: first = 5 gives 9,995
    // rows, and row 0 is item 5.
    t.row_count = items.size() - first;
    // Captures items and first by reference, so the lambda is only valid during this draw call.
    t.row_at = [&](std::size_t i) {
        const Item& it = items[first + i];
        const Style style = first + i == cursor ? Style().fg(kFg).bg(kSurface) : Style().fg(kMuted);
        return Row{.cells = {it.symbol, it.id, it.priority, it.type, it.title, it.assignee},
                   .style = style};
    };
    f.render(t, rows[1]);
    f.render(Paragraph{.text = Text(Line(" j/k:nav  /:search  f:filter(Open)  ?:help",
                                         Style().fg(Color::rgb(86, 95, 137))))},
             rows[2]);
}

// The same frame again: the diff finds nothing to write.
void BM_TableFrameUnchanged(benchmark::State& state) {
    const auto items = make_items();
    CountingBackend backend;
    auto terminal = Terminal::create(backend);
    (void)terminal->draw([&](Frame& f) { draw_screen(f, items, 0, 3); });
    // The first draw paints the whole screen. Zeroing the counter leaves only the repeated,
    // unchanged frames in the average.
    backend.bytes_ = 0;
    for (auto _ : state) {
        (void)terminal->draw([&](Frame& f) { draw_screen(f, items, 0, 3); });
    }
    report_bytes_per_frame(state, backend);
}
BENCHMARK(BM_TableFrameUnchanged)->Unit(benchmark::kMicrosecond);

// The cursor moves one row per frame: two rows change.
void BM_TableFrameCursorMoves(benchmark::State& state) {
    const auto items = make_items();
    CountingBackend backend;
    auto terminal = Terminal::create(backend);
    std::size_t cursor = 0;
    for (auto _ : state) {
        (void)terminal->draw([&](Frame& f) { draw_screen(f, items, 0, cursor); });
        // Given the split above, the table gets 56 rows: 52 after its two border rows, the header
        // and the header's margin. So cursors 0 to 49 stay visible and the list never scrolls.
        cursor = (cursor + 1) % 50;
    }
    report_bytes_per_frame(state, backend);
}
BENCHMARK(BM_TableFrameCursorMoves)->Unit(benchmark::kMicrosecond);

// Every frame scrolled by one row: nearly every cell of the table changes.
void BM_TableFrameScrolled(benchmark::State& state) {
    const auto items = make_items();
    CountingBackend backend;
    auto terminal = Terminal::create(backend);
    std::size_t first = 0;
    for (auto _ : state) {
        (void)terminal->draw([&](Frame& f) { draw_screen(f, items, first, first); });
        first = (first + 1) % 9000;
    }
    report_bytes_per_frame(state, backend);
}
BENCHMARK(BM_TableFrameScrolled)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
