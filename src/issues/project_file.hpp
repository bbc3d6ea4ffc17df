// The project file `.telmoro/config.yaml` and the repository root it lives in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace telmoro::init {

struct TelmoroConfig {
    std::string sync_branch;  // never empty once read
    std::string issue_prefix;
};

}  // namespace telmoro::init

namespace telmoro::local_issues {

// `git rev-parse --show-toplevel` in the current directory, trimmed; nothing
// when git fails or prints no usable UTF-8 path.
std::optional<std::filesystem::path> find_git_root();

}  // namespace telmoro::local_issues

namespace telmoro::issues {

// The project settings of the repository around the current directory.
// Errors: "Not inside a git repository", "Not initialized. Run `telmoro init`
// first.", or those of parse_telmoro_config.
Result<init::TelmoroConfig> get_telmoro_config();

// `<root>/.telmoro/config.yaml` when something exists there.
std::optional<std::filesystem::path> find_config_path(const std::filesystem::path& root);

// The line scanner (not a YAML reader). Refuses a missing or empty sync
// branch ("Missing 'sync-branch' in {}") and one that is no safe branch name.
// Without an issue-prefix line the prefix is the repository directory's name.
Result<init::TelmoroConfig> parse_telmoro_config(const std::filesystem::path& path);

// The scanner over text already read; `path` only names the file in errors.
// The prefix is left empty when no line sets one.
Result<init::TelmoroConfig> parse_telmoro_config_text(std::string_view text,
                                                      const std::filesystem::path& path);

// The prefix used when the project file sets none: the name of the
// repository's top-level directory as it is, else "project".
std::string default_issue_prefix();

// Trims white space, then removes one pair of matching '"' or '\'' quotes.
std::string unquote(std::string_view text);

}  // namespace telmoro::issues
