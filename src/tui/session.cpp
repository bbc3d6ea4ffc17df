// The entry of the full-screen interface: set-up, the main loop, restore.
#include "tui/session.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "config/repo_paths.hpp"
#include "issues/user_input.hpp"
#include "tui/actions/actions.hpp"
#include "tui/app/app.hpp"
#include "tui/screen_modes.hpp"
#include "tui/term/input.hpp"
#include "tui/term/terminal.hpp"
#include "tui/term/tty.hpp"
#include "tui/tty_screen_modes.hpp"
#include "util/controls.hpp"

namespace telmoro::tui {
namespace {

// This is the longest the loop waits for a key. When nothing arrives, app.tick runs and the screen
// is redrawn about every 100 ms.
constexpr std::chrono::milliseconds kInputWait{100};

// Looks up the alias's web address, or uses a generic phrase when there is none. Control
// characters are stripped from the whole text because the address can come from a server reply.
std::string session_expired_text(const App& app, const std::string& alias) {
    const auto web = app.web_urls.find(alias);
    const std::string address = web != app.web_urls.end() ? web->second : "the web dashboard";
    // The address may come from a server's login reply.
    return util::strip_controls(fmt::format(
        "Session expired on server '{}'. Check your API sessions at {}/settings/sessions\n"
        "Run `telmoro login --server {}` to re-authenticate.",
        alias, address, alias));
}

// The local checkout's issue file under its slug, so edits made from the
// interface find it later; a failure here costs nothing.
void record_local_checkout(const std::optional<local_issues::TelmoroContext>& context) {
    // Returns without doing anything when there is no local checkout, or when it has no slug.
    if (!context || !context->repo_slug) return;
    std::map<std::string, std::filesystem::path> paths;
    // Other checkouts' paths are kept, and only this slug's entry is added or overwritten before
    // the map is saved.
    for (auto& [slug, path] : config::load_repo_paths()) paths.emplace(slug, std::move(path));
    paths[*context->repo_slug] = context->jsonl_path;
    (void)config::save_repo_paths(paths);
}

// Both standard input and standard output must be terminals, because keys are read from one and
// frames written to the other.
Status require_terminal() {
    if (::isatty(STDIN_FILENO) == 0)
        return fail("The interface needs a terminal, and standard input is not one");
    if (::isatty(STDOUT_FILENO) == 0)
        return fail("The interface needs a terminal, and standard output is not one");
    return {};
}

// Raw mode off, the alternate screen and mouse capture off, the cursor shown.
Status restore(term::Terminal& terminal, ScreenModes& modes) {
    TELMORO_TRY(modes.leave());
    return terminal.show_cursor();
}

// Its destructor ends the terminal session, so every return after a successful begin_session ends
// it, errors included.
struct SessionMark {
    ~SessionMark() { term::end_session(); }
};

}  // namespace

// Starts the interface in this order: terminal checks, session start, screen modes entered,
// terminal created, restore hook installed, app built. It then runs the loop and restores the
// terminal before printing any session-expired notices.
Status run_grpc(std::optional<local_issues::TelmoroContext> local_context,
                std::map<std::string, rpc::GrpcClient> clients,
                std::map<std::string, std::string> web_urls) {
    TELMORO_TRY(require_terminal());
    TELMORO_TRY(term::begin_session());
    // This is declared right after begin_session succeeds, so every early return below still ends
    // the session.
    const SessionMark session;
    TtyScreenModes modes;
    term::TtyBackend backend;
    TELMORO_TRY(modes.enter());
    auto terminal = term::Terminal::create(backend);
    // If the terminal cannot be created, the modes just entered are left before the error is
    // returned. Without this the shell would stay in raw mode.
    if (!terminal) {
        (void)modes.leave();
        return fail(terminal.error());
    }
    term::install_fatal_restore_hook();
    record_local_checkout(local_context);

    App app(std::move(clients), std::move(web_urls), std::move(local_context));
    app.output = &backend;
    app.user_name = issues::resolve_owner();
    app.load_repos();
    // If no client remains after load_repos, the terminal is restored first so the message prints
    // on the normal screen. The first server whose login failed is named if there is one;
    // otherwise the error is generic.
    if (app.clients.empty()) {
        TELMORO_TRY(restore(*terminal, modes));
        const auto failed = app.auth_failed_servers();
        if (!failed.empty()) return fail(session_expired_text(app, failed.front().first));
        return fail("No servers reachable. Check your config with 'telmoro server list'.");
    }
    app.start_dashboard_subscription();

    term::Input input;
    // The loop's result is kept while the terminal is restored. A failure to restore is returned
    // instead of it.
    Status result = run_app(*terminal, input, modes, app);
    TELMORO_TRY(restore(*terminal, modes));
    // Session-expired notices are written to stderr only after the restore, so they are not lost
    // with the alternate screen.
    for (const auto& [alias, message] : app.auth_failed_servers()) {
        const std::string line = session_expired_text(app, alias) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    std::fflush(stderr);
    return result;
}

// Runs until a key asks to quit, no clients remain, or input fails. A pending action always runs
// before the next tick and frame.
Status run_app(term::Terminal& terminal, term::Input& input, ScreenModes& modes, App& app) {
    app.input = &input;  // an action that waits for a key reads it here
    while (true) {
        if (app.pending_action) {
            // The action is moved out and the slot cleared before it runs, so the handler can
            // queue a follow-up action. The continue runs that follow-up before any redraw.
            PendingAction action = std::move(*app.pending_action);
            app.pending_action.reset();
            TELMORO_TRY(handle_pending_action(terminal, modes, app, std::move(action)));
            continue;
        }
        app.tick();
        // The session ends successfully once no clients remain.
        if (app.clients.empty()) return {};
        TELMORO_TRY(terminal.draw([&](term::Frame& frame) { app.draw(frame); }));
        auto ready = input.poll(kInputWait);
        if (!ready) return fail(ready.error());
        // A timeout with no input goes back to tick and redraw.
        if (!*ready) continue;
        auto event = input.read();
        if (!event) return fail(event.error());
        // Mouse reports are read only to be dropped; a resize shows in the
        // next frame, which reads the size.
        const auto* key = std::get_if<term::KeyEvent>(&*event);
        if (key == nullptr) continue;
        auto quit = app.handle_key(*key);
        if (!quit) return fail(quit.error());
        // handle_key returns true to quit and false to keep running. An error from it ends the
        // loop with that error.
        if (*quit) return {};
    }
}

}  // namespace telmoro::tui
