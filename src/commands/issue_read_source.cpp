// Local and server issues merged for show, list, ready and search.
#include "commands/issue_read_source.hpp"

#include <utility>

#include "commands/server_selection.hpp"
#include "issues/jsonl.hpp"
#include "issues/worktree.hpp"

namespace telmoro::issues::commands {

Result<std::vector<Issue>> read_merged_issues(const telmoro::commands::Env& env) {
    auto remote = telmoro::commands::fetch_remote_issues(env.config, env.server, env.grpc);
    auto path = resolve_worktree_jsonl_path();
    if (!path) return fail(std::move(path).error());
    auto local = read_jsonl(*path);
    if (!local) return fail(std::move(local).error());
    // Nothing to merge: skip indexing every local id.
    if (remote.empty()) return std::move(*local);
    return merge_issues(std::move(*local), std::move(remote));
}

}  // namespace telmoro::issues::commands
