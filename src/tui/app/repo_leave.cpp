// Leaving the Repo screen for the Dashboard. Placeholder until it is built.
#include "tui/app/app.hpp"

namespace telmoro::tui {

void App::leave_repo_view() {}

}  // namespace telmoro::tui
