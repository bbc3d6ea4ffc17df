// The command values the handlers receive, and the builder of the command tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_def.hpp"
#include "util/error.hpp"

namespace telmoro::cli {

using OptText = std::optional<std::string>;

// Only declared here; from_arg_matches_mut takes it by reference, so the complete type is not
// needed.
struct ArgMatches;  // parser.hpp

// The first alternative of each group is declared outside it: a nested
// struct with member initialisers does not count as default-constructible
// inside its enclosing class, and the group's variant would lose its default.
namespace detail {

// First alternative of ConfigCommands; declared here so that group's variant stays
// default-constructible.
struct SetCacheTimeout {
    std::uint64_t secs = 0;
};

// Serves as CommentCommands::Add, the default alternative of that group's variant.
struct CommentAdd {
    std::string issue_id;
    OptText text;
    OptText author;
    bool json = false;
};

// Serves as DepCommands::Add and DepAddArgs; a default-built record has dependency type "blocks".
struct DepAdd {
    std::string issue_id;
    std::string depends_on_id;
    std::string dep_type = "blocks";
    bool json = false;
};

// Serves as Commands::Login, the first alternative of Commands::Value, so a default-built Commands
// holds Login; run builds Tui explicitly when no subcommand was given.
struct Login {
    OptText label;
    OptText method;
    bool add = false;
};

}  // namespace detail

// Its Config alternative is run by pass_gate; Morsk and ImportJsonl go through dispatch.
struct MigrateCommands {
    struct Morsk {};
    struct Config {};
    struct ImportJsonl {
        std::filesystem::path file;
    };
    // Morsk is first and empty, so the variant default-constructs.
    std::variant<Morsk, Config, ImportJsonl> value;
};

// Held in an optional by Commands::Config, where absence means showing the configuration.
struct ConfigCommands {
    using SetCacheTimeout = detail::SetCacheTimeout;
    struct ClearCache {};
    struct IssueUrl {
        OptText url;
    };
    // SetCacheTimeout comes first so this variant default-constructs.
    std::variant<SetCacheTimeout, ClearCache, IssueUrl> value;
};

// Each alternative reaches its own handle_server_* function together with the Env.
struct ServerCommands {
    struct List {};
    struct Add {
        OptText label;
        OptText method;
    };
    struct Remove {
        std::string alias;
    };
    struct Rename {
        std::string old;
        // Trailing underscore because `new` is a C++ keyword.
        std::string new_;  // `new` on the command line
    };
    struct Use {
        std::string alias;
    };
    std::variant<List, Add, Remove, Rename, Use> value;
};

struct CommentCommands {
    using Add = detail::CommentAdd;
    struct Edit {
        std::string issue_id;
        std::string comment_id;
        OptText text;
        bool json = false;
    };
    struct Delete {
        std::string issue_id;
        std::string comment_id;
        bool json = false;
    };
    struct List {
        std::string issue_id;
        bool json = false;
    };
    std::variant<Add, Edit, Delete, List> value;
};

struct DepCommands {
    using Add = detail::DepAdd;
    struct Remove {
        std::string issue_id;
        std::string depends_on_id;
        bool json = false;
    };
    struct List {
        std::string issue_id;
        std::string direction = "down";
        bool json = false;
    };
    std::variant<Add, Remove, List> value;
};

// The ids default to 0 only in a default-built record.
struct AdminRepoCommands {
    struct List {};
    struct Create {
        std::string url;
        std::string name;
        OptText branch;
        OptText jsonl;
        OptText pat;
    };
    struct Update {
        std::int64_t id = 0;
        OptText name;
        OptText branch;
        OptText jsonl;
        // Three states: not given, true or false, so an update can leave the flag as it is.
        std::optional<bool> enabled;
    };
    struct Disable {
        std::int64_t id = 0;
    };
    struct Restore {
        std::int64_t id = 0;
    };
    struct Delete {
        std::int64_t id = 0;
        bool yes = false;
    };
    struct SetPat {
        std::int64_t id = 0;
        std::string pat;
    };
    struct RemovePat {
        std::int64_t id = 0;
    };
    std::variant<List, Create, Update, Disable, Restore, Delete, SetPat, RemovePat> value;
};

struct AdminUserCommands {
    struct List {};
    struct Create {
        std::string username;
        std::string password;
        std::string repos;  // empty when not given
        bool admin = false;
    };
    struct Update {
        std::int64_t id = 0;
        OptText password;
        OptText repos;
        // Three states as with `enabled`: not given, true or false.
        std::optional<bool> admin;
    };
    struct Disable {
        std::int64_t id = 0;
    };
    struct Delete {
        std::int64_t id = 0;
        bool yes = false;
    };
    std::variant<List, Create, Update, Disable, Delete> value;
};

// Repos and Users each wrap a complete subcommand group; Repos is first, so the variant
// default-constructs.
struct AdminCommands {
    struct Repos {
        AdminRepoCommands command;
    };
    struct Users {
        AdminUserCommands command;
    };
    std::variant<Repos, Users> value;

    // Appends `repos` and `users` with their whole subtrees to `admin`.
    static void augment_subcommands(CommandDef& admin);
};

// One alternative per top-level command; dispatch visits `value` with one lambda for each of them.
struct Commands {
    using Login = detail::Login;
    struct Logout {
        OptText server;
    };
    struct Repos {};
    struct Init {
        OptText prefix;
        OptText branch;
        bool json = false;
    };
    struct Migrate {
        MigrateCommands command;
    };
    struct Tui {};
    struct Admin {
        AdminCommands command;
    };
    struct Config {
        std::optional<ConfigCommands> command;  // absent: show the configuration
    };
    struct Server {
        ServerCommands command;
    };
    struct Create {
        OptText title;
        // Kept apart from `title`; both reach run_create unmerged.
        OptText title_flag;
        OptText issue_type;
        OptText priority;
        OptText description;
        OptText implementation;
        OptText owner;
        OptText assignee;
        OptText labels;
        OptText parent;
        OptText blocked_by;
        bool silent = false;
        bool json = false;
    };
    struct Update {
        std::string id;
        OptText title;
        OptText status;
        OptText priority;
        OptText issue_type;
        OptText owner;
        OptText assignee;
        OptText description;
        OptText implementation;
        // Repeatable lists, empty when none were given.
        std::vector<std::string> add_label;
        std::vector<std::string> remove_label;
        OptText parent;
        bool silent = false;
        bool json = false;
    };
    struct Close {
        // Close, Reopen and Delete each carry a list of ids.
        std::vector<std::string> ids;
        OptText reason;
        bool force = false;
        bool json = false;
    };
    struct Reopen {
        std::vector<std::string> ids;
        OptText reason;
        bool json = false;
    };
    struct Delete {
        std::vector<std::string> ids;
        bool force = false;
        bool json = false;
    };
    struct Show {
        std::string id;
        bool json = false;
        bool short_ = false;  // `--short`
    };
    struct List {
        OptText status;
        OptText issue_type;
        OptText priority;
        OptText assignee;
        std::vector<std::string> label;
        bool all = false;
        OptText sort;
        bool reverse = false;
        // nullopt is replaced by kListDefaultLimit in to_args.
        std::optional<std::size_t> limit;
        bool json = false;
    };
    struct Ready {
        std::optional<std::size_t> limit;
        OptText priority;
        OptText assignee;
        bool unassigned = false;
        OptText issue_type;
        OptText label;
        bool json = false;
    };
    struct Comment {
        CommentCommands command;
    };
    struct Dep {
        DepCommands command;
    };
    struct Duplicate {
        std::string id;
        std::string of;
        bool json = false;
    };
    struct Supersede {
        std::string id;
        std::string with;
        bool json = false;
    };
    struct Search {
        std::string query;
        OptText status;
        OptText issue_type;
        std::optional<std::size_t> limit;
        bool json = false;
    };
    struct Sync {
        bool status = false;
        bool no_pull = false;
        bool no_push = false;
        bool force = false;
        bool dry_run = false;
        bool json = false;
        bool yes = false;
    };
    struct Prime {};
    struct Onboard {};
    struct Completion {
        std::string shell;
    };
    struct Manpages {
        std::filesystem::path dir;
    };

    // In help order.
    using Value =
        std::variant<Login, Logout, Repos, Init, Migrate, Tui, Admin, Config, Server, Create,
                     Update, Close, Reopen, Delete, Show, List, Ready, Comment, Dep, Duplicate,
                     Supersede, Search, Sync, Prime, Onboard, Completion, Manpages>;
    // Its first alternative, Login, is also what a default-built Commands holds.
    Value value;

    // Appends the 27 top-level commands, in help order, to `root`.
    static void augment_subcommands(CommandDef& root);
    // The value of top-level command `name` from its own matches.
    static Result<Commands> from_arg_matches_mut(const std::string& name, ArgMatches& matches);
};

// The root value. A missing command means the terminal interface.
struct Cli {
    OptText server;  // --server, else TELMORO_URL
    OptText grpc;    // --grpc, else TELMORO_GRPC_URL
    // The top-level command. Named `subcommand` because `command` is the
    // tree builder below and one name cannot be both.
    std::optional<Commands> subcommand;

    // A fresh copy of the whole command tree.
    static CommandDef command();
};

// Argument records of the handlers that take one. Where the fields equal
// the command value's, the record is that value.
using InitArgs = Commands::Init;
using UpdateArgs = Commands::Update;
using CloseArgs = Commands::Close;
using DepAddArgs = DepCommands::Add;
using CommentEditArgs = CommentCommands::Edit;

// The defaults that to_args applies when a command was given no limit.
inline constexpr std::size_t kListDefaultLimit = 50;
inline constexpr std::size_t kReadyDefaultLimit = 10;
inline constexpr std::size_t kSearchDefaultLimit = 50;

// As the command values, with `limit` already holding the default.
struct ListArgs {
    OptText status;
    OptText issue_type;
    OptText priority;
    OptText assignee;
    std::vector<std::string> label;
    bool all = false;
    OptText sort;
    bool reverse = false;
    // Never optional here; to_args has already resolved it.
    std::size_t limit = kListDefaultLimit;
    bool json = false;
};

struct ReadyArgs {
    // 10 unless the `ready` command gave a limit.
    std::size_t limit = kReadyDefaultLimit;
    OptText priority;
    OptText assignee;
    bool unassigned = false;
    OptText issue_type;
    OptText label;
    bool json = false;
};

struct SearchArgs {
    std::string query;
    OptText status;
    OptText issue_type;
    // 50 unless the `search` command gave a limit.
    std::size_t limit = kSearchDefaultLimit;
    bool json = false;
};

// Overloads chosen by the command type, used by dispatch for list, ready and search.
ListArgs to_args(const Commands::List& list);
ReadyArgs to_args(const Commands::Ready& ready);
SearchArgs to_args(const Commands::Search& search);

}  // namespace telmoro::cli
