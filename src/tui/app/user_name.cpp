/*
 * Keeps the user's name in app.user_name, calling issues::resolve_owner only while it is empty or
 * on refresh.
 */
#include "tui/app/user_name.hpp"

#include "issues/user_input.hpp"
#include "tui/app/app.hpp"

namespace telmoro::tui {

const std::string& current_user_name(App& app) {
    if (app.user_name.empty()) refresh_user_name(app);
    return app.user_name;
}

void refresh_user_name(App& app) {
    app.user_name = issues::resolve_owner();
}

}  // namespace telmoro::tui
