// The current user's name for "own comment" checks, read once and kept in the App.
#pragma once

#include <string>

namespace telmoro::tui {

struct App;

// Reads it (git config user.name, else USER, else "Unknown") when not yet known.
const std::string& current_user_name(App& app);
// Reads it again, e.g. after a suspended action may have changed git's config.
void refresh_user_name(App& app);

}  // namespace telmoro::tui
