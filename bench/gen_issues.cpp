// Writes a deterministic N-issue file: gen_issues N OUT [SEED]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "issue_gen.hpp"
#include "issues/jsonl.hpp"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s N OUT [SEED]\n", argv[0]);
        return 2;
    }
    // strtoull leaves end at the first character it did not parse, so the test below rejects an
    // empty argument and any trailing text such as "10k".
    char* end = nullptr;
    const unsigned long long n = std::strtoull(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0') {
        std::fprintf(stderr, "N must be a number: %s\n", argv[1]);
        return 2;
    }
    // The seed is not checked. It falls back to 42, which is also generate_issues' default, so
    // leaving it out gives the same data the benchmarks build.
    const unsigned long long seed = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 42;
    auto issues = telmoro::bench::generate_issues(n, seed);
    if (auto r = telmoro::issues::write_jsonl(argv[2], issues); !r) {
        std::fprintf(stderr, "Error: %s\n", r.error().message().c_str());
        return 1;
    }
    return 0;
}
