// Changing the password on a server: three prompts without echo, then one call.
#include <fmt/format.h>

#include <cstdio>

#include "config/prompt.hpp"
#include "tui/actions/actions.hpp"
#include "tui/actions/login_flow.hpp"
#include "tui/app/app.hpp"
#include "util/utf8.hpp"

namespace telmoro::tui {
namespace {

// Writes straight to stderr and flushes at once, so each line shows on the plain terminal before
// the next password prompt waits for input.
void err(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

// Fails before any prompt when no connected client exists under `alias`. Each prompt and check
// returns early on failure, so the server is called only after all three inputs pass.
Status run_change_password_flow(App& app, const std::string& alias) {
    const auto it = app.clients.find(alias);
    if (it == app.clients.end()) return fail(fmt::format("Not logged in to '{}'", alias));
    err(fmt::format("\nChange password for server '{}'...\n\n", alias));

    // Passwords are used exactly as typed and dropped after the call.
    auto current = auth::ask_password("Current password: ");
    if (!current) return fail(current.error());
    // An empty current password is taken as the user cancelling.
    if (current->empty()) return fail("Cancelled.");
    auto next = auth::ask_password("New password: ");
    if (!next) return fail(next.error());
    // Checked before the confirmation is read, so a three-character password is rejected here and
    // a four-character one goes on.
    if (util::char_count(*next) < 4) return fail("New password must be at least 4 characters.");
    auto confirm = auth::ask_password("Confirm new password: ");
    if (!confirm) return fail(confirm.error());
    if (*confirm != *next) return fail("Passwords do not match.");

    TELMORO_TRY(it->second.change_password(*current, *next));
    // server_message is set only on success; a failure returned from here is turned into the
    // message by the caller.
    app.server_message = "Password changed.";
    err("Password changed.\n");
    return {};
}

Status run_change_password_action(App& app, const PendingAction::ChangePassword& action) {
    return run_change_password_flow(app, action.alias);
}

}  // namespace telmoro::tui
