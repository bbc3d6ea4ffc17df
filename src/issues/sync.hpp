// `sync`: commits the issue file on the sync branch, pulls, merges and pushes it through git.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "issues/issue.hpp"
#include "util/error.hpp"

namespace telmoro::issues::sync {

// Callers that hold the issue file's lock (update --status) release it first:
// the sync takes it itself.
struct SyncOptions {
    bool status = false;   // report how the worktree stands, change nothing
    bool no_pull = false;  // skip fetching and merging
    bool no_push = false;
    bool force = false;    // push --force (asks first unless `yes`)
    bool dry_run = false;  // report what a sync would do
    bool json = false;     // one JSON object on standard output
    bool yes = false;      // do not ask before a force push
};

// Commits on the local sync branch that origin lacks, and the other way round.
struct Divergence {
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
    friend bool operator==(const Divergence&, const Divergence&) = default;
};

Status run_sync(const SyncOptions& options);

// `rev-list --left-right --count HEAD...origin/<branch>`; (0, 0) when git
// fails. Fails only when git cannot be started.
Result<Divergence> get_divergence(const std::filesystem::path& worktree, std::string_view branch);
// Reads "<ahead>\t<behind>"; anything else gives (0, 0), a part that is no
// number counts 0.
Divergence parse_divergence(std::string_view text);

// Stages the issue file and commits it when something is staged; whether a
// commit was made. A failed `git add` is an error ("git add failed: {}").
Result<bool> commit_local_changes(const std::filesystem::path& worktree);

// The issues stored at `revision` (not normalised); none when git cannot show
// the file.
std::vector<Issue> extract_issues_from_commit(const std::filesystem::path& worktree,
                                              std::string_view revision);

// Merges origin/<branch> into the diverged local branch issue by issue, moves
// the branch to the remote tip and writes the merged file (left uncommitted).
// The caller holds the issue file's lock.
Status merge_with_remote(const std::filesystem::path& worktree, std::string_view branch);

}  // namespace telmoro::issues::sync
