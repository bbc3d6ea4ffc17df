// Loads from the servers and the live subscriptions that keep the screens current.
#include <chrono>

#include "tui/app/app.hpp"

namespace telmoro::tui {
namespace {

// Each poll blocks in the stream's completion queue for at most this long,
// so an idle pass costs no CPU and still reaches drawing and input quickly.
constexpr std::chrono::nanoseconds kStreamPoll{1'000'000};

// Copies the aliases first, so callers can erase from clients (for example through
// check_auth_error) while they iterate.
std::vector<std::string> keys_of(const std::map<std::string, rpc::GrpcClient>& clients) {
    std::vector<std::string> aliases;
    aliases.reserve(clients.size());
    for (const auto& [alias, client] : clients) aliases.push_back(alias);
    return aliases;
}

// Keeps cursor within 0..rows-1, or at 0 when there are no rows. Cursor 5 with 3 rows becomes 2.
void clamp_cursor(std::size_t& cursor, std::size_t rows) {
    if (cursor >= rows) cursor = rows == 0 ? 0 : rows - 1;
}

}  // namespace

// Auth failures are recognised by substrings of the message text, not by an error code; a match on
// any of the four marks is enough.
bool App::is_auth_error(const Error& error) {
    const std::string& text = error.message();
    for (const char* mark :
         {"Unauthenticated", "UNAUTHENTICATED", "invalid or missing token", "Session expired"}) {
        if (text.find(mark) != std::string::npos) return true;
    }
    return false;
}

// Dropping the client means later loads and ticks, which all iterate clients, skip this server.
void App::check_auth_error(const std::string& alias, const Error& error) {
    if (!is_auth_error(error)) return;
    server_health[alias] = ServerHealth{ServerHealth::AuthExpired{error.message()}};
    clients.erase(alias);
}

// Rebuilds the Dashboard rows from each client's list_repos and records every server's health. A
// failed server contributes no rows.
void App::load_repos() {
    std::vector<DashboardRow> rows;
    std::vector<std::string> drop;
    bool failed = false;
    for (const std::string& alias : keys_of(clients)) {
        auto repos = clients.at(alias).list_repos();
        if (repos) {
            server_health[alias] = ServerHealth{ServerHealth::Ok{}};
            for (auto& repo : *repos) rows.emplace_back(alias, std::move(repo));
            continue;
        }
        failed = true;
        // Auth-failed aliases are gathered in drop and erased from clients after the loop.
        if (is_auth_error(repos.error())) {
            server_health[alias] = ServerHealth{ServerHealth::AuthExpired{repos.error().message()}};
            drop.push_back(alias);
        } else {
            server_health[alias] = ServerHealth{ServerHealth::Error{repos.error().message()}};
        }
    }
    for (const std::string& alias : drop) clients.erase(alias);
    dashboard_repos = std::move(rows);
    clamp_cursor(dashboard_cursor, dashboard_repos.size());

    std::string names;
    if (failed) {
        // The names come from all of server_health, not only this pass. Any alias whose health
        // is_error() is listed, but only when this load had a failure.
        for (const auto& [alias, health] : server_health) {
            if (!health.is_error()) continue;
            if (!names.empty()) names += ", ";
            names += alias;
        }
    }
    // Rejected sessions are not named here (the Servers screen shows them),
    // so a load that only lost sessions leaves no half-empty sentence.
    if (names.empty())
        error.reset();
    else
        error = "Failed to load repos from: " + names;
}

// Replaces the Repo screen's list with the server's, merged with local issues for the slug, and
// moves the cursor back to the top.
void App::load_issues(const std::string& alias, const std::string& slug) {
    const auto client = clients.find(alias);
    if (client == clients.end()) {
        error = "No client for server '" + alias + "'";
        return;
    }
    auto list = client->second.list_issues(slug);
    if (!list) {
        check_auth_error(alias, list.error());
        error = "Failed to load issues: " + list.error().message();
        return;
    }
    // unsynced is emptied before merge_local_issues runs on the fresh list. tick_repo_issues and
    // reconnect_repo keep the same order.
    unsynced.clear();
    merge_local_issues(slug, *list);
    issues = std::move(*list);
    issue_cursor = 0;
    apply_filter();
    error.reset();
}

// Only the first client, in alias order, is asked. With no clients the function returns and leaves
// error untouched.
void App::load_admin_repos() {
    const auto alias = first_client_alias();
    if (!alias) return;
    auto repos = clients.at(*alias).admin_list_repos();
    if (!repos) {
        error = "Failed to load admin repos: " + repos.error().message();
        return;
    }
    admin_repos = std::move(*repos);
    clamp_cursor(admin_cursor, admin_repos.size());
    error.reset();
}

// A failed subscribe stores nullptr; tick_repo_state treats that as a cue to reopen the stream on
// its next pass.
void App::start_dashboard_subscription() {
    for (const std::string& alias : keys_of(clients)) {
        auto stream = clients.at(alias).subscribe_repo_state();
        if (stream) {
            state_streams[alias] = std::move(*stream);
        } else {
            check_auth_error(alias, stream.error());
            state_streams[alias] = nullptr;
        }
    }
}

void App::start_repo_subscription(const std::string& alias, const std::string& slug) {
    const auto client = clients.find(alias);
    if (client == clients.end()) return;
    auto stream = client->second.subscribe_repo_issues(slug);
    if (!stream) {
        // Clearing the stream makes tick_repo_issues retry the subscription on its next call while
        // a repo is shown.
        issue_stream.reset();
        check_auth_error(alias, stream.error());
        error = "Issue subscription error: " + stream.error().message();
        return;
    }
    issue_stream = std::move(*stream);
    error.reset();
}

// The Admin view polls nothing. Every other view polls repo state, and the issue stream is polled
// only while a repo is shown.
void App::tick() {
    if (view.is_admin()) return;
    tick_repo_state();
    if (view.repo() != nullptr) tick_repo_issues();
}

void App::tick_repo_state() {
    for (const auto& [alias, client] : clients) {
        // operator[] creates a null entry for a client that has no stream yet, and the branch
        // below opens one.
        auto& stream = state_streams[alias];
        if (!stream) {
            auto opened = client.subscribe_repo_state();
            // A failed reopen stores nullptr again and is retried on the next tick. Auth errors
            // are not checked on this path.
            stream = opened ? std::move(*opened) : nullptr;
            continue;
        }
        auto item = stream->poll(kStreamPoll);
        if (item.kind == rpc::PollKind::Pending) continue;
        // Any result other than Pending or Event drops the stream, so the next tick reopens it.
        if (item.kind != rpc::PollKind::Event) {
            stream.reset();
            continue;
        }
        const rpc::RepoStateEvent& event = item.event;
        // An event updates only the row with the same alias and repo id. An event for a repo not
        // in dashboard_repos changes nothing.
        for (auto& [row_alias, repo] : dashboard_repos) {
            if (row_alias != alias || repo.id != event.repo_id) continue;
            repo.slug = event.slug;
            repo.display_name = event.display_name;
            repo.status = event.status;
            repo.open_count = event.open_count;
            repo.total_count = event.total_count;
            repo.last_successful_sync = event.last_successful_sync;
            break;
        }
    }
}

void App::tick_repo_issues() {
    const View::Repo* shown = view.repo();
    if (!issue_stream) {
        if (shown != nullptr) start_repo_subscription(shown->alias, shown->slug);
        return;
    }
    auto item = issue_stream->poll(kStreamPoll);
    if (item.kind == rpc::PollKind::Pending) return;
    if (item.kind == rpc::PollKind::Event) {
        unsynced.clear();
        // The shown repo's slug is used for the merge; the event's slug is the fallback.
        merge_local_issues(shown != nullptr ? shown->slug : item.event.slug, item.event.issues);
        issues = std::move(item.event.issues);
        apply_filter();
        return;
    }
    issue_stream.reset();
    // After the stream ends, reconnect_repo fetches the list again before resubscribing, so
    // changes made while disconnected still reach the screen.
    if (shown != nullptr) reconnect_repo(shown->alias, shown->slug);
}

void App::reconnect_repo(const std::string& alias, const std::string& slug) {
    const auto client = clients.find(alias);
    if (client == clients.end()) return;
    auto list = client->second.list_issues(slug);
    if (!list) {
        // An auth error only drops the client, without setting error. Any other failure leaves
        // issue_stream null, so the next tick retries through start_repo_subscription.
        if (is_auth_error(list.error()))
            check_auth_error(alias, list.error());
        else
            error = "Reconnecting: " + list.error().message();
        return;
    }
    unsynced.clear();
    merge_local_issues(slug, *list);
    issues = std::move(*list);
    // Unlike load_issues, issue_cursor is kept across a reconnect.
    apply_filter();
    error.reset();
    start_repo_subscription(alias, slug);
}

}  // namespace telmoro::tui
