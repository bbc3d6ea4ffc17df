// Deterministic N-issue data for benchmarks: realistic text lengths, 0-3
// comments, labels and links, a little non-ASCII and text that needs escaping.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "issues/issue.hpp"

namespace telmoro::bench {

// A generator whose whole state is one 64-bit word, so a seed always yields the same sequence.
// Every draw in generate_issues comes from one instance, so reordering, adding or removing a draw
// changes all data generated after it.
class SplitMix64 {
  public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    // Advances the state by a fixed odd constant, then scrambles the sum with two
    // xor-shift-multiply rounds and a final xor-shift.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    std::uint64_t range(std::uint64_t lo, std::uint64_t hi) { return lo + next() % (hi - lo + 1); }
    // True with probability percent/100: chance(0) is never true and chance(100) always is.
    bool chance(unsigned percent) { return next() % 100 < percent; }

  private:
    std::uint64_t state_;
};

// Unique for n < 36^6: the multiplier is invertible modulo 36^6.
inline std::string bench_issue_id(std::uint64_t n, const std::string& prefix = "bench") {
    constexpr std::uint64_t kSpace = 2176782336ull;  // 36^6
    // 1000003 is odd and its digit sum is 4, so it shares no factor with 36^6 = 2^12·3^6 and the
    // product permutes the residues. Example: n = 1 gives v = 1000003, whose base-36 digits, least
    // significant first, are v, l, f, l, 0, 0, so the result is "bench-vlfl00".
    std::uint64_t v = (n * 1000003ull) % kSpace;
    std::string code;
    for (int k = 0; k < 6; ++k) {
        code.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
        v /= 36;
    }
    return prefix + "-" + code;
}

inline std::string bench_text(SplitMix64& rng, std::size_t min_len, std::size_t max_len,
                              bool multiline) {
    static const char* const kWords[] = {"the",          "sync",       "worktree",
                                         "issue",        "branch",     "merge",
                                         "conflict",     "server",     "client",
                                         "token",        "refresh",    "render",
                                         "table",        "column",     "width",
                                         "unicode",      "parser",     "reader",
                                         "writer",       "commit",     "push",
                                         "fetch",        "remote",     "status",
                                         "priority",     "label",      "comment",
                                         "should",       "when",       "after",
                                         "before",       "fails",      "returns",
                                         "error",        "message",    "caf\u00e9",
                                         "na\u00efve",   "\u2014",     "r\u00e9sum\u00e9",
                                         "\"quoted\"",   "path\\to",   "tab\there",
                                         "\u4e2d\u6587", "\U0001F680", "fix",
                                         "add",          "remove",     "update"};
    constexpr std::size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
    // Whole words are appended until the length reaches target, so the text can exceed max_len by
    // one separator and one word; the reserve leaves room for that.
    std::size_t target = static_cast<std::size_t>(rng.range(min_len, max_len));
    std::string text;
    text.reserve(target + 16);
    while (text.size() < target) {
        if (!text.empty()) {
            // About 4% of gaps in multiline text become a paragraph break or a list item, each
            // half the time.
            if (multiline && rng.chance(4)) {
                text += rng.chance(50) ? "\n\n" : ".\n- ";
            } else {
                text += ' ';
            }
        }
        // Mostly plain words; the special ones are rarer, as in real text.
        std::size_t pick = rng.chance(90) ? rng.range(0, 35) : rng.range(0, kCount - 1);
        text += kWords[pick];
    }
    return text;
}

inline std::string bench_timestamp(SplitMix64& rng) {
    char buf[24];
    // Days stop at 28, so every month gives a valid date; the 20-character form and its terminator
    // fit in buf.
    std::snprintf(buf, sizeof buf, "2025-%02d-%02dT%02d:%02d:%02dZ", int(rng.range(1, 12)),
                  int(rng.range(1, 28)), int(rng.range(0, 23)), int(rng.range(0, 59)),
                  int(rng.range(0, 59)));
    return buf;
}

// `n` issues, the same for the same `n` and `seed`; about 1.4 KB each in the
// stored form.
inline std::vector<issues::Issue> generate_issues(std::size_t n, std::uint64_t seed = 42) {
    // Repeated entries weight the draws: open is 3 in 9, closed 2 in 9, and task 2 in 7 of the
    // types.
    static const char* const kStatus[] = {"open",     "open",   "open",   "in_progress", "blocked",
                                          "deferred", "closed", "closed", "wont_fix"};
    static const char* const kTypes[] = {"bug",  "feature", "task",    "task",
                                         "epic", "chore",   "decision"};
    static const char* const kPeople[] = {"alice", "bob",     "carol",
                                          "dave",  "agent-7", "Zo\u00eb M\u00fcller"};
    static const char* const kLabels[] = {"backend", "frontend", "cli",
                                          "tui",     "sync",     "perf",
                                          "docs",    "security", "good first issue"};
    SplitMix64 rng(seed);
    std::vector<issues::Issue> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        issues::Issue i;
        // Ids depend only on the loop index, so they are the same for every seed and unique while
        // n < 36^6.
        i.id = bench_issue_id(k);
        i.title = bench_text(rng, 20, 80, false);
        i.description = bench_text(rng, 100, 1000, true);
        i.status = kStatus[rng.range(0, 8)];
        i.priority = std::to_string(rng.range(0, 4));
        i.issue_type = kTypes[rng.range(0, 6)];
        if (rng.chance(60)) i.assignee = kPeople[rng.range(0, 5)];
        i.owner = kPeople[rng.range(0, 5)];
        // Labels are drawn with replacement, so an issue can carry the same label twice.
        for (auto c = rng.range(0, 4); c > 0; --c) i.labels.emplace_back(kLabels[rng.range(0, 8)]);
        // Links name an id from this same set, possibly the issue's own; the guard only matters
        // for n = 0, where the loop never runs.
        auto link = [&] { return bench_issue_id(rng.range(0, n ? n - 1 : 0)); };
        if (rng.chance(20)) i.parent_id = link();
        // Each loop stops at the first failed chance and adds at most two entries; when the count
        // is 0, short-circuiting skips the chance draw entirely.
        for (auto c = rng.range(0, 2); c > 0 && rng.chance(50); --c) i.blocked_by.push_back(link());
        for (auto c = rng.range(0, 2); c > 0 && rng.chance(50); --c) i.blocks.push_back(link());
        for (auto c = rng.range(0, 2); c > 0 && rng.chance(40); --c) i.relates_to.push_back(link());
        i.created_at = bench_timestamp(rng);
        i.updated_at = bench_timestamp(rng);
        if (i.status == "closed" || i.status == "wont_fix")
            i.close_reason = bench_text(rng, 10, 60, false);
        for (auto c = rng.range(0, 3); c > 0; --c) {
            char uuid[40];
            // Each field is masked to its printed width (16, 12, 12 and 48 bits), so every id is
            // 36 characters and fits uuid.
            std::snprintf(uuid, sizeof uuid, "0193b6c2-%04x-7%03x-9%03x-%012llx",
                          unsigned(rng.next() & 0xffff), unsigned(rng.next() & 0xfff),
                          unsigned(rng.next() & 0xfff),
                          static_cast<unsigned long long>(rng.next() & 0xffffffffffffull));
            i.comments.push_back({uuid, i.id, kPeople[rng.range(0, 5)],
                                  bench_text(rng, 30, 250, true), bench_timestamp(rng)});
        }
        if (rng.chance(30)) i.implementation = bench_text(rng, 80, 400, true);
        if (rng.chance(3)) i.duplicates = link();
        if (rng.chance(2)) i.superseded_by = link();
        out.push_back(std::move(i));
    }
    return out;
}

}  // namespace telmoro::bench
