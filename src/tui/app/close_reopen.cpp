// Closing and reopening an issue from the Repo screen. Placeholder until built.
#include "tui/app/app.hpp"

namespace telmoro::tui {

void App::close_or_reopen_issue(const std::string&, bool) {}

}  // namespace telmoro::tui
