// The issue file at several revisions, read through one `git cat-file --batch`.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "issues/issue.hpp"
#include "util/error.hpp"

namespace telmoro::issues::sync {

// The issues of `file` at each revision, in order, read side by side and
// parsed while git still sends them (status and priority as stored). A revision without that file
// gives no issues. Fails when git cannot be started, or when it stops in the
// middle of a file: a version read in part must not pass for a whole one.
Result<std::vector<std::vector<Issue>>> read_versions(const std::filesystem::path& worktree,
                                                      const std::vector<std::string>& revisions,
                                                      std::string_view file);

}  // namespace telmoro::issues::sync
