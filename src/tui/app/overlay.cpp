// The local issue file laid over the server's list, and the list's filter.
// Placeholder until the overlay is built.
#include "tui/app/app.hpp"

namespace telmoro::tui {

void App::merge_local_issues(const std::string&, std::vector<rpc::IssueSummary>&) {}
void App::apply_filter() {}

}  // namespace telmoro::tui
