// Issue file reading and writing at 1k, 10k and 100k issues (MB/s and issues/s).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "issue_gen.hpp"
#include "issues/jsonl.hpp"

namespace {

namespace fs = std::filesystem;
using telmoro::issues::Issue;

// One benchmark size: the issues kept in memory for serialising and writing, the file written from
// them for reading, and that file's size, which report counts as bytes per iteration.
struct Fixture {
    std::vector<Issue> issues;
    fs::path file;
    std::size_t bytes = 0;
};

fs::path bench_dir() {
    // Created on the first call and kept for the process; failing to create it aborts, since no
    // benchmark could run without it.
    static fs::path dir = [] {
        std::string tmpl = (fs::temp_directory_path() / "telmoro-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        return fs::path(tmpl);
    }();
    return dir;
}

const Fixture& fixture(std::size_t n) {
    // Each size is generated and written once, then shared by all four benchmarks. std::map keeps
    // element references valid across later insertions, so references returned earlier stay
    // usable.
    static std::map<std::size_t, Fixture> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    Fixture f;
    f.issues = telmoro::bench::generate_issues(n);
    f.file = bench_dir() / ("issues-" + std::to_string(n) + ".jsonl");
    if (!telmoro::issues::write_jsonl(f.file, f.issues)) std::abort();
    f.bytes = fs::file_size(f.file);
    return cache.emplace(n, std::move(f)).first->second;
}

void report(benchmark::State& state, const Fixture& f) {
    // Every benchmark counts the whole file per iteration, serialisation included, so their MB/s
    // figures share one basis.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.issues.size()));
    state.counters["file_MB"] = double(f.bytes) / 1e6;
}

void BM_ReadJsonl(benchmark::State& state) {
    const auto& f = fixture(std::size_t(state.range(0)));
    for (auto _ : state) {
        auto issues = telmoro::issues::read_jsonl(f.file);
        // A failed read, or a count different from what was written, marks the run as an error
        // instead of reporting its time.
        if (!issues || issues->size() != f.issues.size()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(issues);
    }
    report(state, f);
}

void BM_SerializeJsonl(benchmark::State& state) {
    const auto& f = fixture(std::size_t(state.range(0)));
    for (auto _ : state) {
        auto text = telmoro::issues::serialize_jsonl(f.issues);
        benchmark::DoNotOptimize(text);
    }
    report(state, f);
}

// Serialise + write + rename, without fsync.
void BM_WriteJsonl(benchmark::State& state) {
    const auto& f = fixture(std::size_t(state.range(0)));
    // Every iteration overwrites this one file, so the directory never holds more than one output
    // per benchmark.
    const fs::path out = bench_dir() / "out.jsonl";
    for (auto _ : state) {
        if (!telmoro::issues::write_jsonl(out, f.issues, {.durable = false})) {
            state.SkipWithError("write failed");
        }
    }
    report(state, f);
}

// The same with the fsyncs, as commands write.
void BM_WriteJsonlDurable(benchmark::State& state) {
    const auto& f = fixture(std::size_t(state.range(0)));
    const fs::path out = bench_dir() / "out-durable.jsonl";
    for (auto _ : state) {
        if (!telmoro::issues::write_jsonl(out, f.issues)) state.SkipWithError("write failed");
    }
    report(state, f);
}

BENCHMARK(BM_ReadJsonl)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializeJsonl)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJsonl)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJsonlDurable)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// --keep-heap: freed memory stays with the process, so each iteration reuses
// the pages of the last one. That measures the code alone; without it every
// read also pays the first touch of fresh memory, as a command does.
int main(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        // With both thresholds at 1 GiB, glibc keeps freed top-of-heap memory and serves large
        // blocks from the heap instead of separate mappings that are unmapped on free.
        if (std::string_view(argv[k]) == "--keep-heap") {
            ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
            ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
            // The flag is removed from argv before the benchmark library parses it; otherwise
            // ReportUnrecognizedArguments would reject it.
            for (int j = k; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing at exit.
    fs::remove_all(bench_dir(), ec);
    return 0;
}
