// The full-screen interface's one state record and the operations on it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "issues/repo_detection.hpp"
#include "net/grpc_client.hpp"
#include "net/messages.hpp"
#include "tui/actions/pending_action.hpp"
#include "tui/term/keys.hpp"
#include "util/clock.hpp"
#include "util/error.hpp"

namespace telmoro::tui {

namespace term {
class Backend;
class Frame;
class Input;
}  // namespace term

struct View {
    struct Dashboard {
        friend bool operator==(const Dashboard&, const Dashboard&) = default;
    };
    struct Repo {
        std::string alias;
        std::string slug;
        friend bool operator==(const Repo&, const Repo&) = default;
    };
    struct Admin {
        friend bool operator==(const Admin&, const Admin&) = default;
    };
    struct Servers {
        friend bool operator==(const Servers&, const Servers&) = default;
    };
    std::variant<Dashboard, Repo, Admin, Servers> value;

    bool is_dashboard() const { return std::holds_alternative<Dashboard>(value); }
    bool is_admin() const { return std::holds_alternative<Admin>(value); }
    bool is_servers() const { return std::holds_alternative<Servers>(value); }
    const Repo* repo() const { return std::get_if<Repo>(&value); }
    friend bool operator==(const View&, const View&) = default;
};

struct ServerHealth {
    struct Ok {
        friend bool operator==(const Ok&, const Ok&) = default;
    };
    struct Error {
        std::string message;
        friend bool operator==(const Error&, const Error&) = default;
    };
    struct AuthExpired {
        std::string message;
        friend bool operator==(const AuthExpired&, const AuthExpired&) = default;
    };
    struct Pending {
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    std::variant<Ok, Error, AuthExpired, Pending> value = Pending{};

    bool is_ok() const { return std::holds_alternative<Ok>(value); }
    bool is_error() const { return std::holds_alternative<Error>(value); }
    bool is_auth_expired() const { return std::holds_alternative<AuthExpired>(value); }
    bool is_pending() const { return std::holds_alternative<Pending>(value); }
    friend bool operator==(const ServerHealth&, const ServerHealth&) = default;
};

enum class StatusFilter : std::uint8_t { Open = 0, Closed = 1, All = 2 };
enum class RepoPane : std::uint8_t { Detail = 0, Comments = 1, Implementation = 2 };

struct AdminForm {
    std::string url;
    std::string display_name;
    std::string sync_branch;
    std::string jsonl_filename;
    std::string pat;  // never shown, logged or trimmed
};

struct ServerForm {
    std::string server_url;
    std::string alias;
};

struct NewIssueForm {
    std::string title;
    std::string issue_type = "task";
    std::string priority = "2";
};

struct StatusMessage {
    std::string text;
    util::MonotonicClock::time_point set_at;
};

using DashboardRow = std::pair<std::string, rpc::RepoSummary>;

struct App {
    // Built with the initial values of a fresh session: every client Pending.
    App(std::map<std::string, rpc::GrpcClient> clients, std::map<std::string, std::string> web_urls,
        std::optional<local_issues::TelmoroContext> local_context);

    std::map<std::string, rpc::GrpcClient> clients;
    std::map<std::string, std::string> web_urls;
    std::map<std::string, ServerHealth> server_health;
    View view;
    std::vector<DashboardRow> dashboard_repos;
    std::vector<rpc::IssueSummary> issues;
    std::string search_query;
    std::vector<std::size_t> filtered;
    std::optional<std::string> error;
    std::optional<StatusMessage> status_message;
    std::vector<rpc::AdminRepoSummary> admin_repos;
    AdminForm admin_form;
    std::optional<std::string> admin_message;
    ServerForm server_form;
    std::string rename_input;
    std::optional<std::string> server_message;
    std::optional<PendingAction> pending_action;
    NewIssueForm new_issue_form;
    // A null entry marks a subscription that failed or ended.
    std::map<std::string, std::unique_ptr<rpc::RepoStateStream>> state_streams;
    std::unique_ptr<rpc::RepoIssuesStream> issue_stream;
    std::optional<local_issues::TelmoroContext> local_context;
    std::unordered_set<std::string> unsynced;
    std::optional<std::int64_t> admin_edit_id;
    std::size_t dashboard_cursor = 0;
    std::size_t issue_cursor = 0;
    std::size_t filter_cursor = 0;
    std::size_t admin_cursor = 0;
    std::size_t admin_form_field = 0;
    std::size_t server_cursor = 0;
    std::size_t server_form_field = 0;
    std::size_t new_issue_field = 0;
    std::size_t comment_cursor = 0;
    std::uint16_t detail_scroll = 0;
    // Written by drawing (the only field it writes), hence mutable.
    mutable std::uint16_t detail_scroll_max = 0;
    bool show_server_column = false;
    bool detail_focused = false;
    bool search_active = false;
    bool filter_popup_open = false;
    bool admin_form_open = false;
    bool server_form_open = false;
    bool rename_open = false;
    bool confirm_remove_open = false;
    bool help_open = false;
    bool new_issue_open = false;
    StatusFilter status_filter = StatusFilter::Open;
    RepoPane repo_pane = RepoPane::Detail;

    // Where bytes written outside a frame go (the clipboard sequence); set by
    // the session, null in tests that do not need it.
    term::Backend* output = nullptr;
    // The session's key input, for an action that waits for a key on the
    // plain terminal and then drops what else was typed; null in tests.
    term::Input* input = nullptr;
    // The current user's name for "own comment" checks; read once per
    // session and again after each suspended action.
    std::string user_name;

    // ---- read-only accessors
    const rpc::IssueSummary* selected_issue() const;
    std::vector<std::string> server_aliases() const;
    std::optional<std::string> selected_server_alias() const;
    std::optional<std::string> first_client_alias() const;
    std::vector<std::pair<std::string, std::string>> auth_failed_servers() const;

    // ---- server data and live updates
    void load_repos();
    void load_issues(const std::string& alias, const std::string& slug);
    void load_admin_repos();
    void start_dashboard_subscription();
    void start_repo_subscription(const std::string& alias, const std::string& slug);
    void tick();
    void tick_repo_state();
    void tick_repo_issues();
    void reconnect_repo(const std::string& alias, const std::string& slug);
    static bool is_auth_error(const Error& error);
    void check_auth_error(const std::string& alias, const Error& error);

    // ---- local issue overlay
    void merge_local_issues(const std::string& slug, std::vector<rpc::IssueSummary>& list);
    void apply_filter();
    void close_or_reopen_issue(const std::string& issue_id, bool close);

    // ---- keys; true ends the interface
    Result<bool> handle_key(const term::KeyEvent& key);
    Result<bool> handle_search_key(const term::KeyEvent& key);
    Result<bool> handle_filter_popup_key(const term::KeyEvent& key);
    Result<bool> handle_dashboard_key(const term::KeyEvent& key);
    Result<bool> handle_repo_key(const term::KeyEvent& key);
    Result<bool> handle_new_issue_key(const term::KeyEvent& key);
    Result<bool> handle_admin_key(const term::KeyEvent& key);
    Result<bool> handle_admin_form_key(const term::KeyEvent& key);
    Result<bool> handle_servers_key(const term::KeyEvent& key);

    // Leaves the Repo screen for the Dashboard (search emptied, filter reset,
    // issue stream dropped, dashboard subscriptions restarted).
    void leave_repo_view();

    // ---- servers entering the interface (login)
    void register_server(const std::string& alias, rpc::GrpcClient client,
                         const std::string& web_url);

    // ---- drawing: rebuilds the whole screen from the state
    void draw(term::Frame& frame) const;

    void set_status(std::string text);
};

}  // namespace telmoro::tui
