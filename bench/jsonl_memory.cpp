// Peak memory of reading an issue file, as a multiple of the file size, and
// the time of that first read in a fresh process.
#include <sys/wait.h>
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

// Reads `file` and reports; the caller made sure this process is fresh.
int measure(const std::filesystem::path& file) {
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
    return 0;
}

}  // namespace

// jsonl_memory N: writes N generated issues to a temporary file and measures
// reading it in a fresh process (this program run again on the file);
// jsonl_memory --file PATH measures an existing file.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--file") return measure(argv[2]);
    const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    const auto dir =
        std::filesystem::temp_directory_path() / ("telmoro-mem-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "issues.jsonl";
    if (!telmoro::issues::write_jsonl(file, telmoro::bench::generate_issues(n))) return 1;
    int status = 1;
    if (pid_t child = ::fork(); child == 0) {
        const std::string path = file.string();
        ::execl("/proc/self/exe", argv[0], "--file", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    } else if (child > 0) {
        ::waitpid(child, &status, 0);
    }
    std::filesystem::remove_all(dir);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
