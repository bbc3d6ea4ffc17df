// One Dashboard frame with 2 x 500 repositories at 200x60, drawn and diffed,
// beside a frame that draws nothing (the fixed cost of clearing and diffing).
#include <benchmark/benchmark.h>

#include <string>

#include "tui/app/app.hpp"
#include "tui/term/terminal.hpp"
#include "tui_bench_support.hpp"

using namespace telmoro;
using namespace telmoro::tui;

using telmoro::bench::CountingBackend;
using telmoro::bench::report_bytes_per_frame;
namespace {

App dashboard_app() {
    App app({}, {}, std::nullopt);
    app.show_server_column = true;
    for (const char* alias : {"alpha", "beta"}) {
        for (int i = 0; i < 500; ++i) {
            rpc::RepoSummary repo;
            repo.slug = "org-" + std::to_string(i % 37) + "/repository-" + std::to_string(i);
            repo.display_name = "Repository number " + std::to_string(i) + " of " + alias;
            repo.status = i % 5 ? "synced" : "";
            repo.open_count = i % 91;
            repo.total_count = i % 91 + i % 13;
            app.dashboard_repos.emplace_back(alias, std::move(repo));
        }
    }
    return app;
}

// The reference: an empty frame each time.
void BM_EmptyFrame(benchmark::State& state) {
    CountingBackend backend;
    auto terminal = term::Terminal::create(backend);
    for (auto _ : state) (void)terminal->draw([](term::Frame&) {});
    report_bytes_per_frame(state, backend);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

// Frames of the Dashboard, the cursor moved by `next` after each one.
template <class Next>
void draw_frames(benchmark::State& state, std::size_t cursor, Next&& next) {
    App app = dashboard_app();
    CountingBackend backend;
    auto terminal = term::Terminal::create(backend);
    app.dashboard_cursor = cursor;
    for (auto _ : state) {
        (void)terminal->draw([&](term::Frame& f) { app.draw(f); });
        app.dashboard_cursor = next(app.dashboard_cursor);
    }
    report_bytes_per_frame(state, backend);
}

// The cursor moves one row each frame, as after a key: two rows change.
void BM_DashboardFrameCursorMoves(benchmark::State& state) {
    draw_frames(state, 0, [](std::size_t c) { return (c + 1) % 40; });
}
BENCHMARK(BM_DashboardFrameCursorMoves)->Unit(benchmark::kMicrosecond);

// The selection far down the list: the table scrolls with it, so every row changes.
void BM_DashboardFrameScrolled(benchmark::State& state) {
    draw_frames(state, 100, [](std::size_t c) { return 100 + (c + 1) % 800; });
}
BENCHMARK(BM_DashboardFrameScrolled)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
