// `search`'s text test over the titles and descriptions of 10k generated
// issues (most hold some non-ASCII text): lowering ASCII eight bytes at a time
// against lowering every character through the Unicode mapping.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "commands/list.hpp"
#include "issue_gen.hpp"
#include "util/utf8.hpp"

namespace {

using telmoro::issues::Issue;

const std::vector<Issue>& issues() {
    static const auto all = telmoro::bench::generate_issues(10000);
    return all;
}

std::size_t text_bytes() {
    std::size_t n = 0;
    for (const auto& i : issues()) n += i.title.size() + i.description.size();
    return n;
}

// A query found nowhere: every text is lowered and scanned whole.
constexpr std::string_view kQuery = "no such words";

void BM_FastPath(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t hits = 0;
        for (const auto& i : issues()) {
            hits += telmoro::issues::commands::lowered_contains(i.title, kQuery) ||
                    telmoro::issues::commands::lowered_contains(i.description, kQuery);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_bytes()));
}

void BM_UnicodeLowerEverything(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t hits = 0;
        for (const auto& i : issues()) {
            hits += telmoro::util::to_lower(i.title).find(kQuery) != std::string::npos ||
                    telmoro::util::to_lower(i.description).find(kQuery) != std::string::npos;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_bytes()));
}

}  // namespace

BENCHMARK(BM_FastPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnicodeLowerEverything)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
