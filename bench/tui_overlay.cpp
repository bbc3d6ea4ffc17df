// The local issue file laid over a server's list on the Repo screen: a 10,000-issue
// file over a 10,000-issue list (read, merge, filter), beside reading and validating
// every line of the same file with simdjson.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "issue_gen.hpp"
#include "issues/jsonl.hpp"
#include "tui/app/app.hpp"
#include "tui_bench_support.hpp"

using namespace telmoro;

using telmoro::bench::summary_of;
namespace {

namespace fs = std::filesystem;

struct Fixture {
    fs::path file;
    std::size_t bytes = 0;
    // The server's copies: every tenth one older than the local file's.
    std::vector<rpc::IssueSummary> server;
};

const Fixture& fixture() {
    static const Fixture f = [] {
        std::string dir = (fs::temp_directory_path() / "telmoro-bench-XXXXXX").string();
        if (!::mkdtemp(dir.data())) std::abort();
        Fixture out;
        out.file = fs::path(dir) / "issues.jsonl";
        const auto local = bench::generate_issues(10000);
        if (!issues::write_jsonl(out.file, local)) std::abort();
        out.bytes = fs::file_size(out.file);
        for (std::size_t k = 0; k < local.size(); ++k) {
            out.server.push_back(summary_of(local[k]));
            if (k % 10 == 0) out.server.back().updated_at = "2024-01-01T00:00:00Z";
        }
        return out;
    }();
    return f;
}

void report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().bytes));
    state.counters["file_MB"] = double(fixture().bytes) / 1e6;
}

// The reference: the file read and every line validated, nothing built.
void BM_ValidateLines(benchmark::State& state) {
    const Fixture& f = fixture();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::padded_string text;
        if (simdjson::padded_string::load(f.file.string()).get(text)) state.SkipWithError("read");
        std::size_t valid = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            const char* line_end = nl ? nl : end;
            simdjson::dom::element root;
            if (!parser.parse(p, std::size_t(line_end - p), false).get(root)) ++valid;
            p = nl ? nl + 1 : end;
        }
        if (valid != 10000) state.SkipWithError("lines");
    }
    report(state);
}
BENCHMARK(BM_ValidateLines)->Unit(benchmark::kMillisecond);

// What a load does once the server's list is in: overlay, then filter
// (Open, and once more with a search text).
void BM_OverlayMergeFilter(benchmark::State& state) {
    const Fixture& f = fixture();
    tui::App app({}, {}, local_issues::TelmoroContext{f.file, std::string("o/r")});
    app.search_query = state.range(0) ? "sync" : "";
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<rpc::IssueSummary> list = f.server;
        app.issues.clear();
        app.unsynced.clear();
        state.ResumeTiming();
        app.merge_local_issues("o/r", list);
        app.issues = std::move(list);
        app.apply_filter();
        if (app.unsynced.size() != 1000) state.SkipWithError("unsynced");
        benchmark::DoNotOptimize(app.filtered.data());
    }
    report(state);
}
BENCHMARK(BM_OverlayMergeFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The parts: the lenient read alone.
void BM_ParseLocalFile(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto local = local_issues::parse_jsonl(f.file);
        if (local.size() != 10000) state.SkipWithError("parse");
        benchmark::DoNotOptimize(local.data());
    }
    report(state);
}
BENCHMARK(BM_ParseLocalFile)->Unit(benchmark::kMillisecond);

// The lenient read when no issue is wanted: every line checked, none built.
void BM_ParseLocalFileNoneWanted(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto local = local_issues::parse_jsonl(
            f.file, [](std::string_view, std::string_view) { return false; });
        if (!local.empty()) state.SkipWithError("parse");
    }
    report(state);
}
BENCHMARK(BM_ParseLocalFileNoneWanted)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
