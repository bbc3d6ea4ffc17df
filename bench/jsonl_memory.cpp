// Peak memory of reading an issue file, as a multiple of the file size, and
// the time of that first read in a fresh process: jsonl_memory [N] (default 10000)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "issue_gen.hpp"
#include "issues/jsonl.hpp"

namespace {

long status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    const auto dir =
        std::filesystem::temp_directory_path() / ("telmoro-mem-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "issues.jsonl";
    {
        auto issues = telmoro::bench::generate_issues(n);
        if (!telmoro::issues::write_jsonl(file, issues)) return 1;
    }
    const double file_mb = double(std::filesystem::file_size(file)) / 1e6;

    // Reset the high-water mark, then measure the read alone.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = status_kb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    auto issues = telmoro::issues::read_jsonl(file);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long peak = status_kb("VmHWM:");
    if (!issues) return 1;
    std::printf(
        "issues %zu, file %.1f MB, first read %.1f ms (%.0f MB/s), peak growth %.1f MB = "
        "%.2fx the file\n",
        issues->size(), file_mb, ms, file_mb / ms * 1e3, double(peak - before) / 1e3,
        double(peak - before) / 1e3 / file_mb);
    std::filesystem::remove_all(dir);
    return 0;
}
