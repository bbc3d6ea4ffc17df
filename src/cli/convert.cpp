// Turning matches into typed command values. The tree guarantees every
// required value; the checks here guard against the two drifting apart.
#include "cli/convert.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "cli/help.hpp"

namespace telmoro::cli {
namespace {

// The 27 names that cli_from_matches passes on to Commands::from_arg_matches_mut. A chosen
// subcommand whose name is not in this list leaves the Cli without a command value, and no error
// is raised.
constexpr std::string_view kTopLevelNames[] = {
    "login",  "logout", "repos",  "init",    "migrate",    "tui",       "admin",
    "config", "server", "create", "update",  "close",      "reopen",    "delete",
    "show",   "list",   "ready",  "comment", "dep",        "duplicate", "supersede",
    "search", "sync",   "prime",  "onboard", "completion", "manpages"};

// Error builders shared by every converter. The message carries the argument id as the tree knows
// it, for example "issue_id", not the flag as the user typed it.
Error missing(std::string_view id) {
    return Error("the following required argument was not provided: " + std::string(id));
}
Error no_subcommand() {
    return Error("a subcommand is required but one was not provided");
}
Error unknown_subcommand(std::string_view name) {
    return Error("the subcommand '" + std::string(name) + "' wasn't recognized");
}

// Reads values out of one command's matches by id.
class Reader {
  public:
    // Holds a reference, not a copy, so the matches must outlive the reader. The reads below move
    // values out of those matches.
    explicit Reader(ArgMatches& m) : m_(m) {}

    // Returns none when the id is absent or has no values. Otherwise it moves the first value out,
    // so a second read of the same id does not get the original text back. Later values of a
    // repeated argument are ignored.
    OptText opt(std::string_view id) {
        auto it = m_.values.find(id);
        if (it == m_.values.end() || it->second.empty()) return std::nullopt;
        return std::move(it->second.front());
    }
    // An absent id and a present id with no values give the same missing-argument error.
    Result<std::string> req(std::string_view id) {
        if (auto v = opt(id)) return std::move(*v);
        return std::unexpected(missing(id));
    }
    // An absent id gives an empty list. A present id hands over its whole value vector, which
    // leaves the stored vector moved-from.
    std::vector<std::string> list(std::string_view id) {
        auto it = m_.values.find(id);
        if (it == m_.values.end()) return {};
        return std::move(it->second);
    }
    // Flags live in their own map. An absent entry is a missing-argument error rather than false.
    Result<bool> flag(std::string_view id) {
        auto it = m_.flags.find(id);
        if (it == m_.flags.end()) return std::unexpected(missing(id));
        return it->second;
    }
    // Parses through to_u64 only when a value is present, so an absent value stays none rather
    // than becoming zero.
    std::optional<std::uint64_t> opt_u64(std::string_view id) {
        auto v = opt(id);
        if (!v) return std::nullopt;
        return to_u64(*v);
    }
    // An absent value is the only failure here; any text that is present gets converted.
    Result<std::uint64_t> req_u64(std::string_view id) {
        if (auto v = opt_u64(id)) return *v;
        return std::unexpected(missing(id));
    }
    // Digits are accumulated toward the sign. For "-42", n goes 0, -4, -42 by subtracting each
    // digit, so the negative range is reached without negating a positive total. A leading '+' is
    // dropped and then treated like no sign.
    Result<std::int64_t> req_i64(std::string_view id) {
        auto v = opt(id);
        if (!v) return std::unexpected(missing(id));
        std::string_view s = *v;
        const bool negative = s.starts_with('-');
        if (negative || s.starts_with('+')) s.remove_prefix(1);
        std::int64_t n = 0;
        for (const char c : s) n = negative ? n * 10 - (c - '0') : n * 10 + (c - '0');
        return n;
    }
    // Only the exact text "true" gives true. Any other present value, including "True" or "1",
    // gives false.
    std::optional<bool> opt_bool(std::string_view id) {
        auto v = opt(id);
        if (!v) return std::nullopt;
        return *v == "true";
    }

    // Only the first entry of the subcommand matches is used; null means no subcommand was chosen.
    ArgMatches* sub() { return m_.subcommand.empty() ? nullptr : &m_.subcommand.front(); }
    const std::string& sub_name() const { return m_.subcommand_name; }

  private:
    // Drops one leading '+' and folds the digits left to right: "+300" gives 3, then 30, then 300.
    static std::uint64_t to_u64(std::string_view s) {
        if (s.starts_with('+')) s.remove_prefix(1);
        std::uint64_t n = 0;
        for (const char c : s) n = n * 10 + static_cast<std::uint64_t>(c - '0');
        return n;
    }

    ArgMatches& m_;
};

// Picks the group's chosen subcommand and converts it with `convert(name, reader)`.
template <class Group, class F>
Result<Group> nested(Reader& parent, F&& convert) {
    // The group converter gets a reader over the child matches, but the name comes from the
    // parent. The chosen subcommand's name is stored on the matches that contain it.
    ArgMatches* m = parent.sub();
    if (m == nullptr) return std::unexpected(no_subcommand());
    Reader r(*m);
    return convert(parent.sub_name(), r);
}

// Each converter below maps a subcommand name to its variant and returns unknown_subcommand for
// any name it does not handle. Here only import-jsonl needs a value.
Result<MigrateCommands> migrate_from(const std::string& name, Reader& r) {
    if (name == "morsk") return MigrateCommands{MigrateCommands::Morsk{}};
    if (name == "config") return MigrateCommands{MigrateCommands::Config{}};
    if (name == "import-jsonl") {
        auto file = r.req("file");
        if (!file) return std::unexpected(file.error());
        return MigrateCommands{MigrateCommands::ImportJsonl{std::filesystem::path(*file)}};
    }
    return std::unexpected(unknown_subcommand(name));
}

// set-cache-timeout requires "secs" as an unsigned number. issue-url keeps its URL optional, so an
// absent URL is still a valid command.
Result<ConfigCommands> config_from(const std::string& name, Reader& r) {
    if (name == "set-cache-timeout") {
        auto secs = r.req_u64("secs");
        if (!secs) return std::unexpected(secs.error());
        return ConfigCommands{ConfigCommands::SetCacheTimeout{*secs}};
    }
    if (name == "clear-cache") return ConfigCommands{ConfigCommands::ClearCache{}};
    if (name == "issue-url") return ConfigCommands{ConfigCommands::IssueUrl{r.opt("url")}};
    return std::unexpected(unknown_subcommand(name));
}

Result<ServerCommands> server_from(const std::string& name, Reader& r) {
    using S = ServerCommands;
    if (name == "list") return S{S::List{}};
    if (name == "add") {
        S::Add add;
        add.label = r.opt("label");
        add.method = r.opt("method");
        return S{std::move(add)};
    }
    // remove and use share the alias lookup; the name is checked a second time only to pick the
    // variant.
    if (name == "remove" || name == "use") {
        auto alias = r.req("alias");
        if (!alias) return std::unexpected(alias.error());
        if (name == "remove") return S{S::Remove{std::move(*alias)}};
        return S{S::Use{std::move(*alias)}};
    }
    // "old" is read before "new", so when both are missing the error names "old".
    if (name == "rename") {
        auto old = r.req("old");
        if (!old) return std::unexpected(old.error());
        auto new_alias = r.req("new");
        if (!new_alias) return std::unexpected(new_alias.error());
        return S{S::Rename{std::move(*old), std::move(*new_alias)}};
    }
    return std::unexpected(unknown_subcommand(name));
}

// Declares `var##_r` and `var`, and returns the error early from the enclosing function. It works
// only where the return type accepts std::unexpected. A second use with the same `var` in one
// scope would redeclare both names.
#define TELMORO_GET(var, expr)                             \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = std::move(*var##_r)

Result<CommentCommands> comment_from(const std::string& name, Reader& r) {
    using C = CommentCommands;
    // issue_id is read before the name is checked. So when it is absent, every comment subcommand,
    // and an unrecognized name too, fails with a missing issue_id first.
    TELMORO_GET(issue_id, r.req("issue_id"));
    if (name == "add") {
        C::Add v;
        v.issue_id = std::move(issue_id);
        v.text = r.opt("text");
        v.author = r.opt("author");
        TELMORO_GET(json, r.flag("json"));
        v.json = json;
        return C{std::move(v)};
    }
    // edit and delete read the same arguments, so a missing comment_id or json flag is reported
    // the same way for both; delete discards the optional text.
    if (name == "edit" || name == "delete") {
        TELMORO_GET(comment_id, r.req("comment_id"));
        OptText text = r.opt("text");
        TELMORO_GET(json, r.flag("json"));
        if (name == "edit")
            return C{C::Edit{std::move(issue_id), std::move(comment_id), std::move(text), json}};
        return C{C::Delete{std::move(issue_id), std::move(comment_id), json}};
    }
    if (name == "list") {
        TELMORO_GET(json, r.flag("json"));
        return C{C::List{std::move(issue_id), json}};
    }
    return std::unexpected(unknown_subcommand(name));
}

Result<DepCommands> dep_from(const std::string& name, Reader& r) {
    using D = DepCommands;
    // Same ordering as comment_from: issue_id is required before any dep subcommand name is
    // matched.
    TELMORO_GET(issue_id, r.req("issue_id"));
    if (name == "add") {
        TELMORO_GET(depends_on_id, r.req("depends_on_id"));
        TELMORO_GET(dep_type, r.req("dep_type"));
        TELMORO_GET(json, r.flag("json"));
        return D{D::Add{std::move(issue_id), std::move(depends_on_id), std::move(dep_type), json}};
    }
    if (name == "remove") {
        TELMORO_GET(depends_on_id, r.req("depends_on_id"));
        TELMORO_GET(json, r.flag("json"));
        return D{D::Remove{std::move(issue_id), std::move(depends_on_id), json}};
    }
    if (name == "list") {
        TELMORO_GET(direction, r.req("direction"));
        TELMORO_GET(json, r.flag("json"));
        return D{D::List{std::move(issue_id), std::move(direction), json}};
    }
    return std::unexpected(unknown_subcommand(name));
}

// list and create are matched before "id" is read, so these two never need an id.
Result<AdminRepoCommands> admin_repos_from(const std::string& name, Reader& r) {
    using A = AdminRepoCommands;
    if (name == "list") return A{A::List{}};
    if (name == "create") {
        TELMORO_GET(url, r.req("url"));
        TELMORO_GET(display_name, r.req("name"));
        return A{A::Create{std::move(url), std::move(display_name), r.opt("branch"), r.opt("jsonl"),
                           r.opt("pat")}};
    }
    // Every later branch shares this id. An unknown name that gets this far reports a missing id
    // before it can reach unknown_subcommand.
    TELMORO_GET(id, r.req_i64("id"));
    if (name == "update")
        return A{
            // enabled is none when absent. When present, it is true only for the text "true".
            A::Update{id, r.opt("name"), r.opt("branch"), r.opt("jsonl"), r.opt_bool("enabled")}};
    if (name == "disable") return A{A::Disable{id}};
    if (name == "restore") return A{A::Restore{id}};
    if (name == "remove-pat") return A{A::RemovePat{id}};
    if (name == "delete") {
        TELMORO_GET(yes, r.flag("yes"));
        return A{A::Delete{id, yes}};
    }
    if (name == "set-pat") {
        TELMORO_GET(pat, r.req("pat"));
        return A{A::SetPat{id, std::move(pat)}};
    }
    return std::unexpected(unknown_subcommand(name));
}

// Follows admin_repos_from: list and create need no id, while update, disable, delete and any
// unknown name first need a numeric "id".
Result<AdminUserCommands> admin_users_from(const std::string& name, Reader& r) {
    using U = AdminUserCommands;
    if (name == "list") return U{U::List{}};
    if (name == "create") {
        TELMORO_GET(username, r.req("username"));
        TELMORO_GET(password, r.req("password"));
        // repos is kept as one string here, not split into a list.
        TELMORO_GET(repos, r.req("repos"));
        TELMORO_GET(admin, r.flag("admin"));
        return U{U::Create{std::move(username), std::move(password), std::move(repos), admin}};
    }
    TELMORO_GET(id, r.req_i64("id"));
    if (name == "update")
        return U{U::Update{id, r.opt("password"), r.opt("repos"), r.opt_bool("admin")}};
    if (name == "disable") return U{U::Disable{id}};
    if (name == "delete") {
        TELMORO_GET(yes, r.flag("yes"));
        return U{U::Delete{id, yes}};
    }
    return std::unexpected(unknown_subcommand(name));
}

// Two levels of nesting: the reader passed in covers the admin matches, and nested descends once
// more into the repos or users matches.
Result<AdminCommands> admin_from(const std::string& name, Reader& r) {
    if (name == "repos") {
        TELMORO_GET(c, nested<AdminRepoCommands>(r, admin_repos_from));
        return AdminCommands{AdminCommands::Repos{std::move(c)}};
    }
    if (name == "users") {
        TELMORO_GET(c, nested<AdminUserCommands>(r, admin_users_from));
        return AdminCommands{AdminCommands::Users{std::move(c)}};
    }
    return std::unexpected(unknown_subcommand(name));
}

// Converts an optional unsigned value into a count; an absent value stays none rather than zero.
std::optional<std::size_t> opt_count(Reader& r, std::string_view id) {
    auto v = r.opt_u64(id);
    if (!v) return std::nullopt;
    return static_cast<std::size_t>(*v);
}

// Receives every name that from_arg_matches_mut does not handle itself. A name matched in neither
// place ends in unknown_subcommand.
Result<Commands> issue_command(const std::string& name, Reader& r) {
    using C = Commands;
    // Every field except the two flags is optional here, including both title sources, so an empty
    // create converts without error.
    if (name == "create") {
        C::Create v;
        v.title = r.opt("title");
        v.title_flag = r.opt("title_flag");
        v.issue_type = r.opt("issue_type");
        v.priority = r.opt("priority");
        v.description = r.opt("description");
        v.implementation = r.opt("implementation");
        v.owner = r.opt("owner");
        v.assignee = r.opt("assignee");
        v.labels = r.opt("labels");
        v.parent = r.opt("parent");
        v.blocked_by = r.opt("blocked_by");
        TELMORO_GET(silent, r.flag("silent"));
        TELMORO_GET(json, r.flag("json"));
        v.silent = silent;
        v.json = json;
        return C{std::move(v)};
    }
    if (name == "update") {
        C::Update v;
        TELMORO_GET(id, r.req("id"));
        v.id = std::move(id);
        v.title = r.opt("title");
        v.status = r.opt("status");
        v.priority = r.opt("priority");
        v.issue_type = r.opt("issue_type");
        v.owner = r.opt("owner");
        v.assignee = r.opt("assignee");
        v.description = r.opt("description");
        v.implementation = r.opt("implementation");
        // Repeated label options arrive as whole lists, one entry per occurrence.
        v.add_label = r.list("add_label");
        v.remove_label = r.list("remove_label");
        v.parent = r.opt("parent");
        TELMORO_GET(silent, r.flag("silent"));
        TELMORO_GET(json, r.flag("json"));
        v.silent = silent;
        v.json = json;
        return C{std::move(v)};
    }
    if (name == "close") {
        C::Close v;
        // ids may be empty when none were given; no error is raised here.
        v.ids = r.list("ids");
        v.reason = r.opt("reason");
        TELMORO_GET(force, r.flag("force"));
        TELMORO_GET(json, r.flag("json"));
        v.force = force;
        v.json = json;
        return C{std::move(v)};
    }
    if (name == "reopen") {
        C::Reopen v;
        v.ids = r.list("ids");
        v.reason = r.opt("reason");
        TELMORO_GET(json, r.flag("json"));
        v.json = json;
        return C{std::move(v)};
    }
    if (name == "delete") {
        C::Delete v;
        v.ids = r.list("ids");
        TELMORO_GET(force, r.flag("force"));
        TELMORO_GET(json, r.flag("json"));
        v.force = force;
        v.json = json;
        return C{std::move(v)};
    }
    if (name == "show") {
        TELMORO_GET(id, r.req("id"));
        TELMORO_GET(json, r.flag("json"));
        // The trailing underscore is needed because TELMORO_GET declares a variable of this name,
        // and `short` is a keyword.
        TELMORO_GET(short_, r.flag("short"));
        return C{C::Show{std::move(id), json, short_}};
    }
    if (name == "list") {
        C::List v;
        v.status = r.opt("status");
        v.issue_type = r.opt("issue_type");
        v.priority = r.opt("priority");
        v.assignee = r.opt("assignee");
        v.label = r.list("label");
        TELMORO_GET(all, r.flag("all"));
        v.all = all;
        v.sort = r.opt("sort");
        TELMORO_GET(reverse, r.flag("reverse"));
        v.reverse = reverse;
        // limit goes through opt_count, so an absent limit stays none instead of becoming 0.
        v.limit = opt_count(r, "limit");
        TELMORO_GET(json, r.flag("json"));
        v.json = json;
        return C{std::move(v)};
    }
    if (name == "ready") {
        C::Ready v;
        v.limit = opt_count(r, "limit");
        v.priority = r.opt("priority");
        v.assignee = r.opt("assignee");
        TELMORO_GET(unassigned, r.flag("unassigned"));
        v.unassigned = unassigned;
        v.issue_type = r.opt("issue_type");
        v.label = r.opt("label");
        TELMORO_GET(json, r.flag("json"));
        v.json = json;
        return C{std::move(v)};
    }
    if (name == "duplicate" || name == "supersede") {
        TELMORO_GET(id, r.req("id"));
        // The second id is read from "of" for duplicate and from "with" for supersede, so a
        // missing-argument error names the id that fits the chosen command.
        TELMORO_GET(other, r.req(name == "duplicate" ? "of" : "with"));
        TELMORO_GET(json, r.flag("json"));
        if (name == "duplicate") return C{C::Duplicate{std::move(id), std::move(other), json}};
        return C{C::Supersede{std::move(id), std::move(other), json}};
    }
    if (name == "search") {
        C::Search v;
        TELMORO_GET(query, r.req("query"));
        v.query = std::move(query);
        v.status = r.opt("status");
        v.issue_type = r.opt("issue_type");
        v.limit = opt_count(r, "limit");
        TELMORO_GET(json, r.flag("json"));
        v.json = json;
        return C{std::move(v)};
    }
    // comment and dep are groups; nested converts their own subcommand from the current matches.
    if (name == "comment") {
        TELMORO_GET(c, nested<CommentCommands>(r, comment_from));
        return C{C::Comment{std::move(c)}};
    }
    if (name == "dep") {
        TELMORO_GET(c, nested<DepCommands>(r, dep_from));
        return C{C::Dep{std::move(c)}};
    }
    return std::unexpected(unknown_subcommand(name));
}

}  // namespace

// Handles the commands that are not issue operations and forwards the rest to issue_command.
// `matches` holds the chosen command's own matches, not the root's.
Result<Commands> Commands::from_arg_matches_mut(const std::string& name, ArgMatches& matches) {
    using C = Commands;
    Reader r(matches);
    if (name == "login") {
        TELMORO_GET(add, r.flag("add"));
        return C{C::Login{r.opt("label"), r.opt("method"), add}};
    }
    if (name == "logout") return C{C::Logout{r.opt("server")}};
    if (name == "repos") return C{C::Repos{}};
    if (name == "init") {
        C::Init v;
        v.prefix = r.opt("prefix");
        v.branch = r.opt("branch");
        TELMORO_GET(json, r.flag("json"));
        v.json = json;
        return C{std::move(v)};
    }
    if (name == "migrate") {
        TELMORO_GET(c, nested<MigrateCommands>(r, migrate_from));
        return C{C::Migrate{std::move(c)}};
    }
    if (name == "tui") return C{C::Tui{}};
    if (name == "admin") {
        TELMORO_GET(c, nested<AdminCommands>(r, admin_from));
        return C{C::Admin{std::move(c)}};
    }
    if (name == "config") {
        // config is the only group that accepts no subcommand. In that case it yields Config with
        // an empty value instead of the no_subcommand error.
        if (r.sub() == nullptr) return C{C::Config{std::nullopt}};
        TELMORO_GET(c, nested<ConfigCommands>(r, config_from));
        return C{C::Config{std::move(c)}};
    }
    if (name == "server") {
        TELMORO_GET(c, nested<ServerCommands>(r, server_from));
        return C{C::Server{std::move(c)}};
    }
    if (name == "sync") {
        C::Sync v;
        // Pairs each flag id with a pointer to the Sync member it sets. The seven flags are read
        // in this order, and the first missing one ends the conversion.
        for (auto [id, field] : {std::pair{"status", &C::Sync::status},
                                 {"no_pull", &C::Sync::no_pull},
                                 {"no_push", &C::Sync::no_push},
                                 {"force", &C::Sync::force},
                                 {"dry_run", &C::Sync::dry_run},
                                 {"json", &C::Sync::json},
                                 {"yes", &C::Sync::yes}}) {
            TELMORO_GET(value, r.flag(id));
            v.*field = value;
        }
        return C{v};
    }
    if (name == "prime") return C{C::Prime{}};
    if (name == "onboard") return C{C::Onboard{}};
    if (name == "completion") {
        TELMORO_GET(shell, r.req("shell"));
        return C{C::Completion{std::move(shell)}};
    }
    if (name == "manpages") {
        TELMORO_GET(dir, r.req("dir"));
        return C{C::Manpages{std::filesystem::path(std::move(dir))}};
    }
    // Names not matched above are passed on unchanged; cli_from_matches has already checked them
    // against kTopLevelNames.
    return issue_command(name, r);
}

Result<Cli> cli_from_matches(ArgMatches& root) {
    Reader r(root);
    Cli cli;
    // Root options are read before the subcommand checks, so they are kept even when no command
    // value is produced.
    cli.server = r.opt("server");
    cli.grpc = r.opt("grpc");
    // Choosing no subcommand is a valid result: the Cli then carries only the root options.
    if (root.subcommand_name.empty()) return cli;
    ArgMatches* sub = r.sub();
    // A subcommand name without child matches is reported as a missing subcommand.
    if (sub == nullptr) return std::unexpected(no_subcommand());
    // A name outside kTopLevelNames still succeeds, with cli.subcommand left unset.
    if (std::find(std::begin(kTopLevelNames), std::end(kTopLevelNames), root.subcommand_name) ==
        std::end(kTopLevelNames))
        return cli;
    TELMORO_GET(command, Commands::from_arg_matches_mut(root.subcommand_name, *sub));
    cli.subcommand = std::move(command);
    return cli;
}

std::variant<Cli, ParseExit> parse_command_line(const std::vector<std::string>& args,
                                                const EnvLookup& env) {
    // The command tree is built anew for each call and handed to parse_args together with the
    // arguments and the environment lookup.
    const CommandDef tree = Cli::command();
    ParseOutcome parsed = parse_args(tree, args, env);
    // A ParseExit produced by the parser is returned as it is, without conversion.
    if (auto* exit = std::get_if<ParseExit>(&parsed)) return std::move(*exit);
    auto cli = cli_from_matches(std::get<ArgMatches>(parsed));
    if (cli) return std::move(*cli);
    // Reported against a fresh tree, like any usage error.
    const CommandDef fresh = Cli::command();
    // The program name comes from the first argument when there is one; with an empty args vector,
    // program_name gets an empty view.
    const std::string usage =
        help_usage(fresh, program_name(args.empty() ? std::string_view{} : args.front()));
    // Conversion errors go to stderr with exit status 2, the root command's usage line and no
    // tips.
    return ParseExit{format_usage_error(cli.error().message(), {}, &usage), Stream::Stderr, 2};
}

}  // namespace telmoro::cli
