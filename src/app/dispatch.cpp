// The dispatch table.
#include "app/dispatch.hpp"

#include "commands/agent_texts.hpp"
#include "commands/close_reopen.hpp"
#include "commands/comments_deps.hpp"
#include "commands/config_commands.hpp"
#include "commands/create_update.hpp"
#include "commands/list.hpp"
#include "commands/login_server.hpp"
#include "commands/repos_admin.hpp"
#include "commands/repository.hpp"
#include "commands/show.hpp"
#include "tui/session.hpp"

namespace telmoro::app {
namespace {

namespace ic = issues::commands;
using cli::Commands;

// Merges the given lambdas into one callable with all their operator() overloads, so std::visit
// picks the lambda whose parameter matches the active alternative; an alternative with no matching
// lambda makes the visit fail to compile.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Lets `Overload{...}` deduce its lambda types from the braced list.
template <class... F>
Overload(F...) -> Overload<F...>;

// Builds the failure for commands that pass_gate runs itself (completion, manpages, migrate
// config); one reaching dispatch means gate and dispatch disagree, and run then exits with status
// 101.
InternalFailure gate_command(const char* name) {
    // For name "completion" the message starts "`completion` reached the dispatch".
    return InternalFailure{std::string("`") + name +
                           "` reached the dispatch; it runs before the configuration gate"};
}

DispatchResult migrate(const cli::MigrateCommands& m) {
    // The lambdas name DispatchResult as their return type because the branches return different
    // types (Status and InternalFailure), and std::visit needs every branch to yield the same
    // type.
    return std::visit(Overload{
                          [](const cli::MigrateCommands::Morsk&) -> DispatchResult {
                              return commands::run_migrate_morsk();
                          },
                          [](const cli::MigrateCommands::Config&) -> DispatchResult {
                              // `migrate config` is run by pass_gate before any configuration is
                              // read, so reaching it here is an internal failure.
                              return gate_command("migrate config");
                          },
                          [](const cli::MigrateCommands::ImportJsonl& v) -> DispatchResult {
                              return ic::run_import_jsonl(v.file);
                          },
                      },
                      m.value);
}

Status server(commands::Env& env, const cli::ServerCommands& s) {
    using S = cli::ServerCommands;
    // Every handler returns Status, so the lambdas deduce it; env is captured by reference so each
    // handler receives the caller's Env rather than a copy.
    return std::visit(
        Overload{
            [&](const S::List&) { return commands::handle_server_list(env); },
            [&](const S::Add& v) { return commands::handle_server_add(env, v); },
            [&](const S::Remove& v) { return commands::handle_server_remove(env, v); },
            [&](const S::Rename& v) { return commands::handle_server_rename(env, v); },
            [&](const S::Use& v) { return commands::handle_server_use(env, v); },
        },
        s.value);
}

Status comment(const cli::CommentCommands& c) {
    using C = cli::CommentCommands;
    // Comment subcommands take no Env; each lambda forwards its own argument record.
    return std::visit(Overload{
                          [](const C::Add& v) { return ic::run_comment_add(v); },
                          [](const C::Edit& v) { return ic::run_comment_edit(v); },
                          [](const C::Delete& v) { return ic::run_comment_delete(v); },
                          [](const C::List& v) { return ic::run_comment_list(v); },
                      },
                      c.value);
}

Status dep(const cli::DepCommands& d) {
    using D = cli::DepCommands;
    // Dependency subcommands take no Env either; the record is forwarded as parsed.
    return std::visit(Overload{
                          [](const D::Add& v) { return ic::run_dep_add(v); },
                          [](const D::Remove& v) { return ic::run_dep_remove(v); },
                          [](const D::List& v) { return ic::run_dep_list(v); },
                      },
                      d.value);
}

}  // namespace

// Expects a command that pass_gate let through, with env built from the loaded configuration; an
// InternalFailure comes back only for the gate-only commands.
DispatchResult dispatch(commands::Env& env, const Commands& command) {
    // Each lambda returns DispatchResult, so a handler's Status converts into the variant and all
    // branches agree on one type.
    return std::visit(
        Overload{
            [&](const Commands::Login& v) -> DispatchResult {
                return commands::handle_login(env, v);
            },
            [&](const Commands::Logout& v) -> DispatchResult {
                return commands::handle_logout(env, v);
            },
            [&](const Commands::Repos&) -> DispatchResult { return commands::handle_repos(env); },
            [&](const Commands::Init& v) -> DispatchResult { return commands::run_init(v); },
            [&](const Commands::Migrate& v) -> DispatchResult { return migrate(v.command); },
            [&](const Commands::Tui&) -> DispatchResult {
                // handle_tui receives tui::run_grpc as the function it calls to run the interface.
                return commands::handle_tui(env, tui::run_grpc);
            },
            [&](const Commands::Admin& v) -> DispatchResult {
                return commands::handle_admin(env, v.command);
            },
            [&](const Commands::Config& v) -> DispatchResult {
                return commands::handle_config(env, v.command);
            },
            [&](const Commands::Server& v) -> DispatchResult { return server(env, v.command); },
            [&](const Commands::Create& v) -> DispatchResult { return ic::run_create(v); },
            [&](const Commands::Update& v) -> DispatchResult { return ic::run_update(v); },
            [&](const Commands::Close& v) -> DispatchResult { return ic::run_close(v); },
            [&](const Commands::Reopen& v) -> DispatchResult { return ic::run_reopen(v); },
            [&](const Commands::Delete& v) -> DispatchResult { return ic::run_delete(v); },
            [&](const Commands::Show& v) -> DispatchResult { return ic::run_show(env, v); },
            [&](const Commands::List& v) -> DispatchResult {
                // cli::to_args fills in the default limit, e.g. a `list` with no limit reaches
                // run_list with limit 50.
                return ic::run_list(env, cli::to_args(v));
            },
            [&](const Commands::Ready& v) -> DispatchResult {
                return ic::run_ready(env, cli::to_args(v));
            },
            [&](const Commands::Comment& v) -> DispatchResult { return comment(v.command); },
            [&](const Commands::Dep& v) -> DispatchResult { return dep(v.command); },
            [&](const Commands::Duplicate& v) -> DispatchResult { return ic::run_duplicate(v); },
            [&](const Commands::Supersede& v) -> DispatchResult { return ic::run_supersede(v); },
            [&](const Commands::Search& v) -> DispatchResult {
                return ic::run_search(env, cli::to_args(v));
            },
            [&](const Commands::Sync& v) -> DispatchResult { return commands::run_sync(v); },
            [&](const Commands::Prime&) -> DispatchResult { return commands::run_prime(); },
            [&](const Commands::Onboard&) -> DispatchResult { return commands::run_onboard(); },
            [&](const Commands::Completion&) -> DispatchResult {
                // Like `migrate config`, completion and manpages are finished by pass_gate and
                // only arrive here if the two lists disagree.
                return gate_command("completion");
            },
            [&](const Commands::Manpages&) -> DispatchResult { return gate_command("manpages"); },
        },
        command.value);
}

}  // namespace telmoro::app
