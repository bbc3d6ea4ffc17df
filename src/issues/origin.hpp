// Reaching `origin` from the sync worktree as the user's own git reaches it
// from the repository root.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "issues/git.hpp"
#include "util/error.hpp"

namespace telmoro::issues::origin {

// What a git command in the sync worktree needs to reach `origin`: global
// options (before the subcommand) and environment entries. Both empty when
// origin's URL does not depend on the directory git runs in.
struct Access {
    std::vector<std::string> options;
    std::vector<std::string> env;
};

// git reads a relative local URL (`../origin.git`) from the top of the
// worktree it runs in, which for the sync worktree lies three levels below
// the root: such a URL is rewritten to its meaning at `root`.
Access access_from(const std::filesystem::path& root);

// `git -C <dir> <args...>` reaching origin through `access`.
Result<git::Output> run(const Access& access, const std::filesystem::path& dir,
                        std::vector<std::string> args);

// Whether git takes `url` for a path relative to the directory it runs in:
// no scheme, no `host:` prefix before the first slash, not absolute.
bool is_relative_local_url(std::string_view url);

}  // namespace telmoro::issues::origin
