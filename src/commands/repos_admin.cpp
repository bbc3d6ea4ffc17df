// `repos` and `admin`: the repository table and the administration subcommands.
#include "commands/repos_admin.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <variant>

#include "commands/create_update.hpp"
#include "commands/server_selection.hpp"
#include "config/prompt.hpp"
#include "net/grpc_client.hpp"
#include "util/stdout.hpp"
#include "util/utf8.hpp"

namespace telmoro::commands {
namespace {

// This merges the given lambdas into one callable that has all their call operators, so std::visit
// picks the lambda matching the variant's current alternative.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};

void out(std::string_view text) {
    util::write_stdout(text);
}

void err(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Column padding counts characters (code points), not display cells.
std::string left(std::string_view text, std::size_t width) {
    // Example: a 3-character slug padded to 30 gets 27 trailing spaces. Text already at or past
    // the width is returned unchanged, never cut.
    const std::size_t n = util::char_count(text);
    return std::string(text) + std::string(n < width ? width - n : 0, ' ');
}

std::string right(std::string_view text, std::size_t width) {
    // This mirrors left, putting the padding before the text.
    const std::size_t n = util::char_count(text);
    return std::string(n < width ? width - n : 0, ' ') + std::string(text);
}

// The view points into the caller's string, so it is valid only as long as that optional is.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// The prompt, then one line: true only for "y" or "Y" (white space around
// ignored); the end of input is a refusal.
Result<bool> confirmed(std::string_view question) {
    // A read error is returned as an error, and invalid UTF-8 also fails instead of counting as a
    // refusal. Example: " y " trims to "y" and is a yes, while "yes" is a refusal.
    err(question);
    auto line = auth::read_stdin_line();
    if (!line) return fail(line.error());
    if (!*line) return false;
    if (!util::is_valid_utf8(**line)) return fail("stream did not contain valid UTF-8");
    const std::string_view answer = util::trim(**line);
    return answer == "y" || answer == "Y";
}

// Resolve, require credentials, connect.
Result<rpc::GrpcClient> open_server(const Env& env) {
    // Credentials are only checked for presence here. The client is then connected through the
    // context, so a no_credentials context connects without borrowing another server's tokens.
    auto ctx = resolve_server(env.config, env.server, env.grpc);
    if (!ctx) return fail(ctx.error());
    auto creds = require_context_credentials(*ctx);
    if (!creds) return fail(creds.error());
    return connect_grpc_for_server(*ctx);
}

// The slug and status are padded by left, which counts code points. The other columns use fmt
// widths. An empty status is shown as "-".
std::string repo_table(const std::vector<rpc::AdminRepoSummary>& repos) {
    std::string text =
        fmt::format("{:<4} {:<30} {:<8} {:<3} {:<8}\n", "ID", "SLUG", "ENABLED", "PAT", "STATUS");
    text += std::string(60, '-') + "\n";
    for (const auto& r : repos) {
        text += fmt::format("{:<4} {} {:<8} {:<3} {}\n", r.id, left(r.slug, 30),
                            r.enabled ? "yes" : "no", r.has_pat_override ? "yes" : "no",
                            left(r.status.empty() ? "-" : r.status, 8));
    }
    return text;
}

// A user is shown as "active" unless the disabled flag is set.
std::string user_table(const std::vector<rpc::UserSummary>& users) {
    std::string text =
        fmt::format("{:<4} {:<20} {:<6} {:<8}\n", "ID", "USERNAME", "ADMIN", "STATUS");
    text += std::string(45, '-') + "\n";
    for (const auto& u : users) {
        text += fmt::format("{:<4} {} {:<6} {:<8}\n", u.id, left(u.username, 20),
                            u.is_admin ? "yes" : "no", u.disabled ? "disabled" : "active");
    }
    return text;
}

// Prints "<verb> repo: <slug> (id=<id>)" for a successful call.
Status report_repo(const Result<rpc::AdminRepoSummary>& repo, std::string_view verb) {
    // A failed call's error is returned as is. Success is reported on stderr, not stdout.
    if (!repo) return fail(repo.error());
    err(fmt::format("{} repo: {} (id={})\n", verb, repo->slug, repo->id));
    return {};
}

Status report_user(const Result<rpc::UserSummary>& user, std::string_view verb) {
    if (!user) return fail(user.error());
    err(fmt::format("{} user: {} (id={})\n", verb, user->username, user->id));
    return {};
}

Status handle_admin_repos(const rpc::GrpcClient& client, const cli::AdminRepoCommands& command) {
    using C = cli::AdminRepoCommands;
    return std::visit(
        Overload{
            [&](const C::List&) -> Status {
                // An empty list prints a message on stdout instead of a header with no rows.
                auto repos = client.admin_list_repos();
                if (!repos) return fail(repos.error());
                out(repos->empty() ? std::string("No repositories found.\n") : repo_table(*repos));
                return {};
            },
            [&](const C::Create& c) -> Status {
                return report_repo(client.admin_create_repo(c.url, c.name, view(c.branch),
                                                            view(c.jsonl), view(c.pat)),
                                   "Created");
            },
            [&](const C::Update& c) -> Status {
                // The field update is sent only when a name, branch or jsonl is given. The
                // --enabled choice then becomes a separate restore or disable call, made only if
                // that update succeeded. With neither, nothing is sent or printed.
                if (c.name || c.branch || c.jsonl) {
                    TELMORO_TRY(report_repo(
                        client.admin_update_repo(c.id, view(c.name), view(c.branch), view(c.jsonl)),
                        "Updated"));
                }
                if (!c.enabled) return {};
                if (*c.enabled) return report_repo(client.admin_restore_repo(c.id), "Restored");
                return report_repo(client.admin_disable_repo(c.id), "Disabled");
            },
            [&](const C::Disable& c) -> Status {
                return report_repo(client.admin_disable_repo(c.id), "Disabled");
            },
            [&](const C::Restore& c) -> Status {
                return report_repo(client.admin_restore_repo(c.id), "Restored");
            },
            [&](const C::Delete& c) -> Status {
                // --yes skips the prompt. A refusal prints "Aborted." and still returns success.
                if (!c.yes) {
                    auto yes = confirmed(
                        fmt::format("Are you sure you want to delete repo {}? [y/N] ", c.id));
                    if (!yes) return fail(yes.error());
                    if (!*yes) {
                        err("Aborted.\n");
                        return {};
                    }
                }
                TELMORO_TRY(client.admin_delete_repo(c.id));
                err(fmt::format("Deleted repo {}\n", c.id));
                return {};
            },
            [&](const C::SetPat& c) -> Status {
                // The PAT value is sent but never printed; only the slug and id are echoed.
                auto repo = client.admin_set_pat(c.id, c.pat);
                if (!repo) return fail(repo.error());
                err(fmt::format("PAT set for repo: {} (id={})\n", repo->slug, repo->id));
                return {};
            },
            [&](const C::RemovePat& c) -> Status {
                auto repo = client.admin_remove_pat(c.id);
                if (!repo) return fail(repo.error());
                err(fmt::format("PAT removed for repo: {} (id={})\n", repo->slug, repo->id));
                return {};
            },
        },
        command.value);
}

Status handle_admin_users(const rpc::GrpcClient& client, const cli::AdminUserCommands& command) {
    using C = cli::AdminUserCommands;
    return std::visit(
        Overload{
            [&](const C::List&) -> Status {
                auto users = client.admin_list_users();
                if (!users) return fail(users.error());
                out(users->empty() ? std::string("No users found.\n") : user_table(*users));
                return {};
            },
            [&](const C::Create& c) -> Status {
                // The repository list is given as one string and split into separate names before
                // the call.
                return report_user(
                    client.admin_create_user(c.username, c.password,
                                             issues::commands::split_list(c.repos), c.admin),
                    "Created");
            },
            [&](const C::Update& c) -> Status {
                // The update replaces the repositories and the admin flag, so
                // the ones not given are sent back as the server reports them.
                auto users = client.admin_list_users();
                // The user must appear in the full listing. Otherwise the command fails without
                // any update call.
                if (!users) return fail(users.error());
                const rpc::UserSummary* current = nullptr;
                for (const auto& u : *users) {
                    if (u.id == c.id) {
                        current = &u;
                        break;
                    }
                }
                if (current == nullptr) return fail(fmt::format("User {} not found", c.id));
                // A given --repos replaces the whole list. When it is absent, the server's current
                // list is sent back unchanged.
                std::vector<std::string> repos =
                    c.repos ? issues::commands::split_list(*c.repos) : current->repos;
                // Example: with --admin absent and the user currently an admin, true is sent, so
                // the flag is kept.
                const bool admin = c.admin.value_or(current->is_admin);
                return report_user(
                    client.admin_update_user(c.id, view(c.password), std::move(repos), admin),
                    "Updated");
            },
            [&](const C::Disable& c) -> Status {
                return report_user(client.admin_disable_user(c.id), "Disabled");
            },
            [&](const C::Delete& c) -> Status {
                // This follows the same confirmation rule as deleting a repository.
                if (!c.yes) {
                    auto yes = confirmed(
                        fmt::format("Are you sure you want to delete user {}? [y/N] ", c.id));
                    if (!yes) return fail(yes.error());
                    if (!*yes) {
                        err("Aborted.\n");
                        return {};
                    }
                }
                TELMORO_TRY(client.admin_delete_user(c.id));
                err(fmt::format("Deleted user {}\n", c.id));
                return {};
            },
        },
        command.value);
}

}  // namespace

// This uses the plain repository listing, not the admin one. The name is padded by code points and
// the status is right-aligned. An empty list prints a message instead of the table.
Status handle_repos(const Env& env) {
    auto client = open_server(env);
    if (!client) return fail(client.error());
    auto repos = client->list_repos();
    if (!repos) return fail(repos.error());
    if (repos->empty()) {
        out("No repositories found.\n");
        return {};
    }
    // The header widths (30, 5, 5, 8) match the row formatting below.
    std::string text = fmt::format("{:<30} {:>5} {:>5} {:>8}\n", "NAME", "OPEN", "TOTAL", "STATUS");
    text += std::string(55, '-') + "\n";
    for (const auto& r : *repos) {
        text += fmt::format("{} {:>5} {:>5} {}\n", left(r.display_name, 30), r.open_count,
                            r.total_count, right(r.status.empty() ? "-" : r.status, 8));
    }
    out(text);
    return {};
}

// A server whose credentials file cannot be read aborts the command. A server without credentials
// is skipped silently, and one that fails to connect is skipped with a warning. Connecting may
// save a discovered gRPC address.
Status handle_tui(const Env& env, TuiEntry run_interface) {
    auto ctx = resolve_server(env.config, env.server, env.grpc);
    if (!ctx) return fail(ctx.error());
    // Only a check: the interface is not limited to the chosen server.
    if (auto creds = require_context_credentials(*ctx); !creds) return fail(creds.error());
    // The local repository is detected whatever the chosen server is. The result is passed on as
    // an optional.
    auto local_context = local_issues::detect_telmoro_repo();

    std::map<std::string, rpc::GrpcClient> clients;
    std::map<std::string, std::string> web_urls;
    for (const auto& [alias, entry] : env.config.servers) {
        auto creds = config::load_credentials(alias);
        if (!creds) return fail(creds.error());
        if (!*creds) continue;
        auto client = connect_grpc_for_server(entry, alias);
        if (!client) {
            err(fmt::format("Warning: could not connect to '{}': {}\n", alias,
                            client.error().message()));
            continue;
        }
        clients.emplace(alias, std::move(*client));
        // Each connected server gets a web URL, which falls back to its server URL when none is
        // stored.
        web_urls.emplace(alias, entry.web_url.empty() ? entry.server_url : entry.web_url);
    }
    // The command fails only when every configured server was skipped.
    if (clients.empty())
        return fail("No servers reachable. Check your config with 'telmoro server list'.");
    return run_interface(std::move(local_context), std::move(clients), std::move(web_urls));
}

// One connection is opened, after the credentials check, and the repos or users subcommand runs on
// it.
Status handle_admin(const Env& env, const cli::AdminCommands& command) {
    auto client = open_server(env);
    if (!client) return fail(client.error());
    return std::visit(Overload{
                          [&](const cli::AdminCommands::Repos& r) {
                              return handle_admin_repos(*client, r.command);
                          },
                          [&](const cli::AdminCommands::Users& u) {
                              return handle_admin_users(*client, u.command);
                          },
                      },
                      command.value);
}

}  // namespace telmoro::commands
