// The local issue file behind the Repo screen's edits: where it is, and the shown list refreshed
// from it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "issues/issue.hpp"
#include "util/error.hpp"

namespace telmoro::tui {

struct App;

// The local issue file of the viewed repository: the start-up checkout's when
// its slug is the viewed one, else the remembered path of repo_paths.json when
// it still exists.
Result<std::filesystem::path> resolve_edit_jsonl_path(const App& app);

// The position of `id` in `local`; a shown issue the file lacks is appended
// first (converted from the server's copy). Writes nothing.
Result<std::size_t> ensure_issue_local(const App& app, std::vector<issues::Issue>& local,
                                       std::string_view id);

// Replaces the shown issues by their copies in the start-up checkout's file,
// when that checkout is the viewed repository.
void reload_current_issues(App& app);

// The interface was started inside the viewed repository's checkout.
bool started_in_viewed_repo(const App& app);

}  // namespace telmoro::tui
