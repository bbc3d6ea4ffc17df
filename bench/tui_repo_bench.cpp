// The repository screen on the test backend: 10,000 issues at 200x60, a key
// handled and the frame drawn, p95 per key; and a frame with a 2,000-line
// Markdown description. The reference, from the same run, is a frame that
// repaints all 12,000 cells of plain text.
//   tui_repo_bench [samples per case]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "issue_gen.hpp"
#include "tui/app/app.hpp"
#include "tui/term/paragraph.hpp"
#include "tui/term/terminal.hpp"
#include "tui_bench_support.hpp"

using namespace telmoro;
using namespace telmoro::tui;
using Clock = std::chrono::steady_clock;

using telmoro::bench::CountingBackend;
using telmoro::bench::summary_of;
namespace {

// Builds a key event with only the code and character set. chr is the shorthand for a printable
// key.
term::KeyEvent key(term::KeyCode code, char32_t ch = 0) {
    term::KeyEvent k;
    k.code = code;
    k.ch = ch;
    return k;
}
term::KeyEvent chr(char32_t ch) {
    return key(term::KeyCode::Char, ch);
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    double p50, p95, max;
};
// Takes v by value and sorts that copy. It needs at least one sample. Worked with 400 samples: p50
// is index 200, p95 is min(399, 380) = 380, max is index 399.
Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

// Each sample: `step` run once (keys handled), then one frame drawn.
std::vector<double> sample(term::Terminal& terminal, App& app, int n,
                           const std::function<void(int)>& step) {
    std::vector<double> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const auto t0 = Clock::now();
        step(i);
        (void)terminal.draw([&](term::Frame& f) { app.draw(f); });
        out.push_back(ms(Clock::now() - t0));
    }
    return out;
}

// Prints the percentiles and the ratio of this case's p95 to the reference p50.
void report(const char* name, const std::vector<double>& samples, double reference) {
    const Figures f = figures(samples);
    std::printf("%-34s p50 %7.3f ms  p95 %7.3f ms  max %7.3f ms  p95/reference %6.2f\n", name,
                f.p50, f.p95, f.max, f.p95 / reference);
}

}  // namespace

int main(int argc, char** argv) {
    // Samples per case come from the first argument, 400 when none is given.
    const int n = argc > 1 ? std::atoi(argv[1]) : 400;
    CountingBackend backend;
    auto terminal = term::Terminal::create(backend).value();

    // Reference: every cell of the screen written again.
    term::Text full;
    // 60 lines of 200 characters each, with the letter changing per row from a through z and then
    // repeating.
    for (int r = 0; r < 60; ++r)
        full.lines.emplace_back(std::string(200, static_cast<char>('a' + r % 26)));
    std::vector<double> ref;
    for (int i = 0; i < n; ++i) {
        (void)terminal.clear();
        const auto t0 = Clock::now();
        (void)terminal.draw(
            [&](term::Frame& f) { f.render(term::Paragraph{.text = full}, f.area()); });
        ref.push_back(ms(Clock::now() - t0));
    }
    // The median full repaint is the yardstick that every case's p95 is divided by.
    const double reference = figures(ref).p50;
    std::printf("reference (full repaint, 200x60)  p50 %7.3f ms\n", reference);

    // Repo view over 10,000 generated issues. The first, untimed draw sets up the previous frame
    // for the diffs that follow.
    App app({}, {{"t", "https://web.example"}}, std::nullopt);
    app.view.value = View::Repo{"t", "acme/widgets"};
    for (const auto& i : bench::generate_issues(10000)) app.issues.push_back(summary_of(i));
    app.apply_filter();
    (void)terminal.draw([&](term::Frame& f) { app.draw(f); });

    report("j (cursor down)",
           sample(terminal, app, n,
                  [&](int) {
                      // Wraps the cursor to 0 before it reaches the last filtered row, so every j
                      // really moves it.
                      if (app.issue_cursor + 1 >= app.filtered.size()) app.issue_cursor = 0;
                      (void)app.handle_key(chr(U'j'));
                  }),
           reference);
    report("/ then a letter (each key)",
           sample(terminal, app, 2 * n,
                  [&](int i) {
                      // Even samples open the search, closing the previous one first; odd samples
                      // type a vowel. With 2 * n samples each kind gets n.
                      if (i % 2 == 0) {
                          if (app.search_active)  // Esc closes the last search (and empties it)
                              (void)app.handle_key(key(term::KeyCode::Esc));
                          (void)app.handle_key(chr(U'/'));
                      } else {
                          (void)app.handle_key(chr(U"aeiou"[(i / 2) % 5]));
                      }
                  }),
           reference);
    // Closes a search left open, so the filter case starts without a search text.
    if (app.search_active) (void)app.handle_key(key(term::KeyCode::Esc));
    report("f then Enter (each key)",
           sample(terminal, app, 2 * n,
                  [&](int i) {
                      // Even samples open the filter menu and press the same key twice. Worked: i
                      // = 0 presses j, j and i = 2 presses k, k. Odd samples press Enter to apply
                      // the choice.
                      if (i % 2 == 0) {
                          (void)app.handle_key(chr(U'f'));
                          // Alternate Open and All so every Enter refilters.
                          (void)app.handle_key(chr((i / 2) % 2 ? U'k' : U'j'));
                          (void)app.handle_key(chr((i / 2) % 2 ? U'k' : U'j'));
                      } else {
                          (void)app.handle_key(key(term::KeyCode::Enter));
                      }
                  }),
           reference);

    // A 2,000-line Markdown description in the focused detail pane, scrolled a line a frame.
    std::string description;
    // The l % 8 cycle yields a heading, a bullet, a fenced block holding one code line, a quote, a
    // numbered item and prose. 2,000 lines are 250 cycles.
    for (int l = 0; l < 2000; ++l) {
        switch (l % 8) {
            case 0:
                description += "## Section " + std::to_string(l) + "\n";
                break;
            case 1:
                description += "- a bullet with **bold** and `code` in it\n";
                break;
            case 2:
                description += "```\n";
                break;
            case 3:
                description += "    let code = line(" + std::to_string(l) + ");\n";
                break;
            case 4:
                description += "```\n";
                break;
            case 5:
                description += "> a quoted remark that is fairly long and wraps around the pane\n";
                break;
            case 6:
                description += "12. a numbered item\n";
                break;
            default:
                description +=
                    "Plain prose of a reasonable length, enough to wrap once in a pane of this "
                    "width at least.\n";
        }
    }
    // Resets the list and cursor, puts the description on the first issue, and refilters with All
    // before focusing the detail pane.
    app.filtered.clear();
    app.issue_cursor = 0;
    app.issues.front().description = description;
    app.status_filter = StatusFilter::All;
    app.apply_filter();
    app.detail_focused = true;
    // detail_scroll cycles through 0 to 199, one line per sample.
    report("2,000-line Markdown frame",
           sample(terminal, app, n,
                  [&](int i) { app.detail_scroll = static_cast<std::uint16_t>(i % 200); }),
           reference);
    // If the key sequences left the Repo view or emptied the list, the figures timed a different
    // screen, so the run exits with 1.
    if (!app.view.repo() || app.filtered.empty()) {
        std::fprintf(stderr, "the keys left the repository screen: the figures are void\n");
        return 1;
    }
    return 0;
}
