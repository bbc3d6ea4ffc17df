// Running sync on the plain terminal, then waiting for a key before the interface returns.
#include "issues/sync.hpp"

#include <fmt/format.h>
#include <termios.h>
#include <unistd.h>

#include "tui/actions/actions.hpp"
#include "tui/app/app.hpp"
#include "tui/local_edits.hpp"
#include "tui/term/input.hpp"
#include "tui/term/tty.hpp"

namespace telmoro::tui {
namespace {

void say(std::string_view text) {
    (void)term::write_all(STDERR_FILENO, text);
}

// One key ends the wait; whatever else was typed (the rest of a line in the
// terminal's line mode) is dropped so it never runs as commands.
void wait_for_key(App& app) {
    term::Input fallback(STDIN_FILENO);
    term::Input& input = app.input ? *app.input : fallback;
    (void)input.read();
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    input.discard();
}

}  // namespace

Status run_sync_action(App& app) {
    // The sync works on the current directory's repository, which must be the one on screen.
    if (!started_in_viewed_repo(app)) {
        const View::Repo* repo = app.view.repo();
        return fail(fmt::format("Open the TUI inside '{}' to sync it.", repo ? repo->slug : ""));
    }
    say("\nRunning telmoro sync...\n\n");
    const Status synced = issues::sync::run_sync({.yes = true});
    if (synced) {
        app.set_status("Sync complete.");
        say("\nSync complete. Press any key to return to TUI...\n");
    } else {
        say(fmt::format("\nSync failed: {}\n", synced.error().message()));
        say("Press any key to return to TUI...\n");
    }
    wait_for_key(app);
    reload_current_issues(app);
    return synced;
}

}  // namespace telmoro::tui
