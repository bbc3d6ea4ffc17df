// repo_paths.json: the local issue file of each repository slug.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "util/error.hpp"

namespace telmoro::config {

Result<std::filesystem::path> repo_paths_path();
// Never fails: a missing or malformed file gives an empty map.
std::map<std::string, std::string> load_repo_paths();
// Pretty JSON by ascending slug; invalid UTF-8 in a path becomes U+FFFD.
Status save_repo_paths(const std::map<std::string, std::filesystem::path>& paths);

}  // namespace telmoro::config
