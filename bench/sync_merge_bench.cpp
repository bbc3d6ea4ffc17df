// The three-way merge of sync at 10k issues: in memory (target 10 ms) and the
// whole step from git (merge-base, three versions shown and parsed, merge,
// reset, write; target 150 ms). Each side edits 200 issues, neighbours in id
// order alternate sides, and both sides edit one issue.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "issue_gen.hpp"
#include "issues/git.hpp"
#include "issues/jsonl.hpp"
#include "issues/sync.hpp"
#include "issues/sync_merge.hpp"

namespace {

namespace fs = std::filesystem;
using telmoro::issues::Issue;

// Number of issues each side edits. versions() edits positions 0 to 2*kEdits-1, so n must be at
// least 400.
constexpr std::size_t kEdits = 200;

// The three inputs to the merge, plus the title that each position of the merged list must carry,
// in base's id order.
struct Versions {
    std::vector<Issue> base, local, remote;
    std::vector<std::string> expected_titles;  // of the merged list, by id order
};

// Sorted base; local edits the even positions 0..398, remote the odd ones
// 1..399 and position 0 as well (later, so the remote wins there).
const Versions& versions(std::size_t n) {
    // The lambda runs on the first call only. Every later call returns the versions built for that
    // first n, whatever n it passes.
    static Versions v = [n] {
        Versions out;
        out.base = telmoro::bench::generate_issues(n);
        // Sorting by id makes position k the k-th id. That lets even and odd positions alternate
        // sides between id neighbours, and lets merged_as_expected compare by position.
        std::sort(out.base.begin(), out.base.end(),
                  [](const Issue& a, const Issue& b) { return a.id < b.id; });
        out.local = out.base;
        out.remote = out.base;
        for (std::size_t k = 0; k < kEdits; ++k) {
            // Worked: k = 0 edits local[0] and remote[1], and k = 199 edits local[398] and
            // remote[399], so 400 consecutive issues are touched.
            Issue& mine = out.local[2 * k];
            mine.title = "local edit";
            // Both sides use the same stamp for their ordinary edits. Only position 0 gets a later
            // remote stamp below.
            mine.updated_at = "2030-01-01T00:00:01Z";
            Issue& theirs = out.remote[2 * k + 1];
            theirs.title = "remote edit";
            theirs.updated_at = "2030-01-01T00:00:01Z";
        }
        // Position 0 is now edited on both sides, and the remote stamp is one second later than
        // the local one. So the expected winner there is the remote title.
        out.remote[0].title = "remote edit of a local edit";
        out.remote[0].updated_at = "2030-01-01T00:00:02Z";
        // Unedited positions keep their base titles. The loop and the line after it then overwrite
        // the edited positions in the same order as the edits above, so position 0 ends as the
        // remote title.
        for (const Issue& i : out.base) out.expected_titles.push_back(i.title);
        for (std::size_t k = 0; k < kEdits; ++k) {
            out.expected_titles[2 * k] = "local edit";
            out.expected_titles[2 * k + 1] = "remote edit";
        }
        out.expected_titles[0] = "remote edit of a local edit";
        return out;
    }();
    return v;
}

// Checks the count, the id at each position and the title. So the merge must return base's ids in
// id order, with none lost or duplicated.
bool merged_as_expected(const std::vector<Issue>& merged, const Versions& v) {
    if (merged.size() != v.base.size()) return false;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        if (merged[i].id != v.base[i].id || merged[i].title != v.expected_titles[i]) return false;
    }
    return true;
}

void BM_MergeInMemory(benchmark::State& state) {
    const Versions& v = versions(std::size_t(state.range(0)));
    for (auto _ : state) {
        // Fresh copies are made every iteration, before the clock starts. Each merge then begins
        // from the same inputs, and the copying is not timed.
        std::vector<Issue> local = v.local;
        std::vector<Issue> remote = v.remote;
        const auto start = std::chrono::steady_clock::now();
        auto merged = telmoro::issues::sync::merge_three_way(v.base, local, remote);
        // With UseManualTime this is the only time reported. The copies above and the check below
        // stay outside it.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!merged_as_expected(merged, v)) state.SkipWithError("an issue was lost, duplicated or wrongly chosen");
    }
}
// Runs at 10,000 issues, reported in milliseconds, using the manual times set above.
BENCHMARK(BM_MergeInMemory)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();

// A repository whose sync worktree has base -> local committed and a
// remote-tracking origin/telmoro-sync at base -> remote.
struct Repo {
    // dir is the temporary root that is removed at exit. worktree is its wt subdirectory holding
    // the repository. local_tip is the hash of the local commit that each iteration resets to.
    fs::path dir, worktree;
    std::string local_tip;
};

// Runs git in dir and returns its trimmed stdout. A failure to start git, or a failed exit, prints
// the error and aborts, because the fixture cannot go on without it.
std::string git_out(const fs::path& dir, std::initializer_list<std::string_view> args) {
    auto out = telmoro::issues::git::run(dir, args);
    if (!out || !out->success()) {
        std::fprintf(stderr, "git failed in %s: %s\n", dir.c_str(),
                     out ? out->stderr_text.c_str() : out.error().message().c_str());
        std::abort();
    }
    return telmoro::issues::git::trimmed_stdout(*out);
}

// Writes the issues as .telmoro/issues.jsonl and commits them. --no-verify skips hooks so only the
// file write and the commit are done.
void commit_file(const fs::path& worktree, const std::vector<Issue>& issues, std::string_view message) {
    if (!telmoro::issues::write_jsonl(worktree / ".telmoro" / "issues.jsonl", issues)) std::abort();
    git_out(worktree, {"add", ".telmoro/issues.jsonl"});
    git_out(worktree, {"commit", "-q", "--no-verify", "-m", message});
}

const Repo& repo(std::size_t n) {
    // Built once on the first call, like versions(), with the versions of that same first n.
    static Repo r = [n] {
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
        // mkdtemp replaces the trailing XXXXXX in place, so afterwards tmpl holds the path of the
        // created directory.
        std::string tmpl = (fs::temp_directory_path() / "telmoro-merge-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        Repo out;
        out.dir = tmpl;
        // A lambda passed to atexit cannot capture anything, so the path is kept in a
        // function-local static that the lambda can name.
        static const fs::path to_remove = out.dir;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(to_remove, ec);
        });
        out.worktree = out.dir / "wt";
        const Versions& v = versions(n);
        // -b makes the first commit land on telmoro-sync, the branch that merge_with_remote is
        // given.
        git_out(out.dir, {"init", "-q", "-b", "telmoro-sync", out.worktree.string()});
        // The identity goes into the repository's own config, because the system and global
        // configs are switched off above.
        git_out(out.worktree, {"config", "user.name", "Bench"});
        git_out(out.worktree, {"config", "user.email", "bench@example.com"});
        fs::create_directories(out.worktree / ".telmoro");
        commit_file(out.worktree, v.base, "base");
        commit_file(out.worktree, v.remote, "remote");
        // The remote commit becomes origin/telmoro-sync. The branch then drops back to base and
        // commits local, so base is the merge-base of the two tips.
        git_out(out.worktree, {"update-ref", "refs/remotes/origin/telmoro-sync", "HEAD"});
        git_out(out.worktree, {"reset", "-q", "--hard", "HEAD~1"});
        commit_file(out.worktree, v.local, "local");
        out.local_tip = git_out(out.worktree, {"rev-parse", "HEAD"});
        return out;
    }();
    return r;
}

void BM_MergeStepFromGit(benchmark::State& state) {
    const std::size_t n = std::size_t(state.range(0));
    const Repo& r = repo(n);
    const Versions& v = versions(n);
    for (auto _ : state) {
        if (!telmoro::issues::sync::merge_with_remote(r.worktree, "telmoro-sync")) {
            state.SkipWithError("merge step failed");
        }
        // Reading and checking the result, and the reset, are kept out of the timing. The reset to
        // local_tip restores the starting state, so every iteration merges the same two tips.
        state.PauseTiming();
        auto merged = telmoro::issues::read_jsonl(r.worktree / ".telmoro" / "issues.jsonl");
        if (!merged || !merged_as_expected(*merged, v)) state.SkipWithError("wrong merge result");
        git_out(r.worktree, {"reset", "-q", "--hard", r.local_tip});
        state.ResumeTiming();
    }
}
// Real time is used because git runs in child processes, whose work this thread's CPU time would
// not include.
BENCHMARK(BM_MergeStepFromGit)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
