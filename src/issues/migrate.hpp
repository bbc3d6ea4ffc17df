// `migrate morsk` and the check for git hooks that still call the legacy command.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace telmoro::migrate {

// Copies the legacy issue file onto the `telmoro-sync` branch, commits and
// pushes it and points the project file at the new branch. Deletes nothing.
Status run_migrate_morsk();

// Lists, on standard error, the hooks in .git/hooks and .husky that call `mzk`.
void warn_legacy_hooks(const std::filesystem::path& root);

// Adds `name_prefix` + file name for each regular file of `dir` with a
// non-comment line that calls `mzk`.
void scan_hooks_dir(const std::filesystem::path& dir, std::string_view name_prefix,
                    std::vector<std::string>& findings);

// Whether one trimmed hook line calls `mzk`.
bool line_calls_mzk(std::string_view line);

}  // namespace telmoro::migrate
