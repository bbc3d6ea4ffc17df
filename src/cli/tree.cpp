// The whole command tree, declared once: parser, help, completion and manual
// pages all read it.
#include <utility>

#include "cli/cli.hpp"

namespace telmoro::cli {
namespace {

// Builds the one command tree that the parser, help, completion and manual pages all read. The
// tree is made of CommandDef nodes, each holding ArgDef arguments and nested subcommands. Small
// builders turn a snake_case id into an argument: the long name swaps underscores for hyphens
// ("no_pull" becomes --no-pull), except that "issue_type" and "dep_type" both become --type, and
// the value name is the id in capitals. Cli::command puts the two global options on the root, lets
// Commands and AdminCommands push every subcommand, and only then walks the whole tree to add the
// built-in help and version arguments.
std::string long_name_of(const std::string& id) {
    if (id == "issue_type" || id == "dep_type") return "type";
    std::string name = id;
    for (char& c : name)
        if (c == '_') c = '-';
    return name;
}

// Only ASCII a–z are raised, so "depends_on_id" becomes "DEPENDS_ON_ID": underscores and digits
// pass through unchanged.
std::string value_name_of(const std::string& id) {
    std::string name = id;
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// A flag gets a long name but no value name, and is typed Bool because it takes no value; its
// presence alone sets it.
ArgDef flag(std::string id, std::string help, std::optional<char> short_name = std::nullopt) {
    ArgDef a;
    a.kind = ArgKind::Flag;
    a.long_name = long_name_of(id);
    a.short_name = short_name;
    a.type = ValueType::Bool;
    a.help = std::move(help);
    // The id is moved in last because long_name_of and value_name_of read it above; moving it
    // earlier would hand them a moved-from string.
    a.id = std::move(id);
    return a;
}

// The short name comes before the type, so a typed option with no short letter must pass
// std::nullopt explicitly, as bool_option does.
ArgDef option(std::string id, std::string help, std::optional<char> short_name = std::nullopt,
              ValueType type = ValueType::Text) {
    ArgDef a;
    a.kind = ArgKind::Option;
    a.long_name = long_name_of(id);
    a.value_name = value_name_of(id);
    a.short_name = short_name;
    a.type = type;
    a.help = std::move(help);
    a.id = std::move(id);
    return a;
}

// Required options never get a short name here and are always Text, since they go through option()
// with its defaults.
ArgDef required_option(std::string id, std::string help) {
    ArgDef a = option(std::move(id), std::move(help));
    a.required = true;
    return a;
}

// Marks the option as one that may be given more than once, as for update's --add-label and list's
// --label.
ArgDef repeatable_option(std::string id, std::string help,
                         std::optional<char> short_name = std::nullopt) {
    ArgDef a = option(std::move(id), std::move(help), short_name);
    a.repeatable = true;
    return a;
}

// The default is kept as the raw text the user would have typed, for example "blocks" for dep add
// --type, not as a typed value.
ArgDef defaulted_option(std::string id, std::string help, std::string default_value) {
    ArgDef a = option(std::move(id), std::move(help));
    a.default_value = std::move(default_value);
    return a;
}

// Positionals get a value name for help text but no long name, so they can only be given by
// position.
ArgDef positional(std::string id, std::string help, bool required,
                  ValueType type = ValueType::Text) {
    ArgDef a;
    a.kind = ArgKind::Positional;
    a.value_name = value_name_of(id);
    a.type = type;
    a.required = required;
    a.help = std::move(help);
    a.id = std::move(id);
    return a;
}

// A positional list is always optional and repeatable, so close, reopen and delete accept zero or
// more ids.
ArgDef positional_list(std::string id, std::string help) {
    ArgDef a = positional(std::move(id), std::move(help), false);
    a.repeatable = true;
    return a;
}

// A leaf command; args default to none, so a bare cmd() takes nothing beyond the built-ins that
// add_builtins appends later.
CommandDef cmd(std::string name, std::string about, std::vector<ArgDef> args = {}) {
    CommandDef c;
    c.name = std::move(name);
    c.about = std::move(about);
    c.args = std::move(args);
    return c;
}

// A group carries subcommands instead of its own arguments; by default one of them must be chosen.
CommandDef group(std::string name, std::string about, std::vector<CommandDef> subcommands,
                 bool required = true) {
    CommandDef c = cmd(std::move(name), std::move(about));
    c.subcommands = std::move(subcommands);
    // Passing false lets the group run on its own, as "config" does to show the current
    // configuration.
    c.subcommand_required = required;
    return c;
}

// Help strings shared by several commands, so the same option reads the same way everywhere.
constexpr const char* kIdHelp = "Issue ID (full or partial)";
constexpr const char* kIdsHelp = "Issue IDs (full or partial)";
constexpr const char* kJsonHelp = "Output as JSON";
constexpr const char* kJsonArrayHelp = "Output as JSON array";
constexpr const char* kTypeFilterHelp = "Filter by type (comma-separated for OR)";
constexpr const char* kPriorityFilterHelp = "Filter by priority (comma-separated for OR)";
constexpr const char* kLabelHelp = "Session label";
constexpr const char* kMethodHelp = "Login method: browser, credentials";

// Subcommands of "migrate"; only import-jsonl takes an argument, a required path to the file.
std::vector<CommandDef> migrate_commands() {
    return {
        cmd("morsk", "Migrate from legacy morsk/mzk sync branch to telmoro-sync"),
        cmd("config", "Migrate config.toml from v1 to v2 (multi-server format)"),
        cmd("import-jsonl", "Import issues from an external JSONL file into the local worktree",
            {positional("file", "Path to the issues.jsonl file to import", true, ValueType::Path)}),
    };
}

// Subcommands of "config"; leaving out issue-url's url argument asks for the current value rather
// than setting one.
std::vector<CommandDef> config_commands() {
    return {
        cmd("set-cache-timeout", "Set slug cache timeout in seconds (default 86400)",
            {positional("secs", "Timeout in seconds", true, ValueType::U64)}),
        cmd("clear-cache", "Clear slug-to-server cache"),
        cmd("issue-url", "Show or set the web/issue URL base for active server",
            {positional("url", "Web URL to set (omit to view current)", false)}),
    };
}

// Subcommands of "server"; rename takes two required positionals that are matched in order, old
// alias first.
std::vector<CommandDef> server_commands() {
    return {
        cmd("list", "List configured servers with status"),
        cmd("add", "Add a new server interactively",
            {option("label", kLabelHelp), option("method", kMethodHelp)}),
        cmd("remove", "Remove a server", {positional("alias", "Server alias", true)}),
        cmd("rename", "Rename a server alias",
            {positional("old", "Current alias", true), positional("new", "New alias", true)}),
        cmd("use", "Set active server", {positional("alias", "Server alias", true)}),
    };
}

// The title can come either by position or by -t, whose long name is --title-flag because
// long_name_of keeps every id except the two type ids; neither form is required by the tree
// itself.
CommandDef create_command() {
    return cmd("create", "Create a new issue",
               {
                   positional("title", "Issue title", false),
                   option("title_flag", "Issue title (alternative to positional)", 't'),
                   option("issue_type", "Issue type: bug, feature, task, epic, chore, decision"),
                   option("priority", "Priority: 0-4 or P0-P4 (default: 2)", 'p'),
                   option("description", "Description (supports @file and - for stdin)", 'd'),
                   option("implementation",
                          "Implementation details in markdown (supports @file and - for stdin)"),
                   option("owner", "Issue owner (default: git user.name)", 'o'),
                   option("assignee", "Assignee", 'a'),
                   option("labels", "Comma-separated labels", 'l'),
                   option("parent", "Parent issue ID"),
                   option("blocked_by", "Comma-separated blocking issue IDs"),
                   flag("silent", "Output only the generated issue ID"),
                   flag("json", kJsonHelp),
               });
}

// Unlike create, the id is a required positional here, and labels change through two repeatable
// options rather than one comma list.
CommandDef update_command() {
    return cmd("update", "Update an existing issue",
               {
                   positional("id", kIdHelp, true),
                   option("title", "New title"),
                   option("status",
                          "New status: open, in_progress, blocked, deferred (NOT closed \u2014 use "
                          "`close`)",
                          's'),
                   option("priority", "New priority: 0-4 or P0-P4", 'p'),
                   option("issue_type", "New issue type"),
                   option("owner", "New owner", 'o'),
                   option("assignee", "New assignee (empty string to clear)", 'a'),
                   option("description", "New description (supports @file and -)", 'd'),
                   option("implementation",
                          "New implementation details in markdown (supports @file and -)"),
                   repeatable_option("add_label", "Add label (repeatable)"),
                   repeatable_option("remove_label", "Remove label (repeatable)"),
                   option("parent", "Reparent (empty to remove)"),
                   flag("silent", "Output only the issue ID"),
                   flag("json", kJsonHelp),
               });
}

// Only --limit is numeric (Unsigned); the other filters are text that the command itself splits on
// commas.
CommandDef list_command() {
    return cmd(
        "list", "List issues",
        {
            option("status", "Filter by status (comma-separated for OR; default: excludes closed)",
                   's'),
            option("issue_type", kTypeFilterHelp, 't'),
            option("priority", kPriorityFilterHelp, 'p'),
            option("assignee", "Filter by assignee", 'a'),
            repeatable_option("label", "Filter by label (AND semantics, repeatable)", 'l'),
            flag("all", "Include closed issues"),
            option("sort", "Sort by: priority, created, updated, status, id, title"),
            flag("reverse", "Reverse sort", 'r'),
            option("limit", "Max results (default: 50)", 'n', ValueType::Unsigned),
            flag("json", kJsonArrayHelp),
        });
}

// Shares list's filter options but takes a single --label, not a repeatable one, and adds -u for
// unassigned issues.
CommandDef ready_command() {
    return cmd("ready", "Show issues ready to work (no open blockers)",
               {
                   option("limit", "Max results (default: 10)", 'n', ValueType::Unsigned),
                   option("priority", kPriorityFilterHelp, 'p'),
                   option("assignee", "Filter by assignee", 'a'),
                   flag("unassigned", "Only unassigned issues", 'u'),
                   option("issue_type", kTypeFilterHelp, 't'),
                   option("label", "Filter by label", 'l'),
                   flag("json", kJsonArrayHelp),
               });
}

// A required group: "comment" alone is rejected, and every subcommand takes the issue id as its
// first positional.
CommandDef comment_command() {
    return group(
        "comment", "Manage issue comments",
        {
            cmd("add", "Add a comment to an issue",
                {
                    positional("issue_id", "Issue ID", true),
                    positional("text", "Comment text (supports @file and - for stdin)", false),
                    option("author", "Comment author (default: git user.name)", 'a'),
                    flag("json", kJsonHelp),
                }),
            cmd("edit", "Edit an existing comment",
                {
                    positional("issue_id", "Issue ID", true),
                    positional("comment_id", "Comment ID", true),
                    positional("text", "New comment text (supports @file and - for stdin)", false),
                    flag("json", kJsonHelp),
                }),
            cmd("delete", "Delete a comment",
                {
                    positional("issue_id", "Issue ID", true),
                    positional("comment_id", "Comment ID", true),
                    flag("json", kJsonHelp),
                }),
            cmd("list", "List comments on an issue",
                {positional("issue_id", "Issue ID", true), flag("json", kJsonArrayHelp)}),
        });
}

// dep add's --type (from the "dep_type" id) defaults to "blocks", and dep list's --direction
// defaults to "down".
CommandDef dep_command() {
    return group(
        "dep", "Manage issue dependencies",
        {
            cmd("add", "Add a dependency between issues",
                {
                    positional("issue_id", "Source issue ID", true),
                    positional("depends_on_id", "Target issue ID (the dependency)", true),
                    defaulted_option("dep_type", "Dependency type: blocks (default), related",
                                     "blocks"),
                    flag("json", kJsonHelp),
                }),
            cmd("remove", "Remove a dependency between issues",
                {
                    positional("issue_id", "Source issue ID", true),
                    positional("depends_on_id", "Target issue ID", true),
                    flag("json", kJsonHelp),
                }),
            cmd("list", "List dependencies of an issue",
                {
                    positional("issue_id", "Issue ID", true),
                    defaulted_option("direction", "Direction: down (deps), up (dependents), both",
                                     "down"),
                    flag("json", kJsonHelp),
                }),
        });
}

// Every repos subcommand that needs one takes the id as a 64-bit signed positional built here, so
// all of them parse it the same way.
ArgDef repo_id() {
    return positional("id", "Repository ID", true, ValueType::I64);
}
ArgDef user_id() {
    return positional("id", "User ID", true, ValueType::I64);
}
// Unlike flag(), this makes an Option, so a Bool value must follow it; that is how an update can
// both set and unset "enabled" or "admin".
ArgDef bool_option(std::string id, std::string help) {
    return option(std::move(id), std::move(help), std::nullopt, ValueType::Bool);
}

// Runs once over the finished tree: every command gets -h/--help, only the root also gets
// -V/--version, and every command with subcommands gains a "help" subcommand. For example "server"
// ends with -h and a help subcommand, while "server list" gets only -h.
void add_builtins(CommandDef& c, bool is_root) {
    // Generated help commands keep only their own positional list, so they never get built-ins of
    // their own, even on a second pass over the tree.
    if (c.is_auto_help) return;
    ArgDef help = flag("help", "Print help", 'h');
    help.builtin = BuiltinAction::Help;
    c.args.push_back(std::move(help));
    // The root is the only call made with is_root set; every recursive call passes false.
    if (is_root) {
        ArgDef version = flag("version", "Print version", 'V');
        version.builtin = BuiltinAction::Version;
        c.args.push_back(std::move(version));
    }
    // Recursion comes before the help subcommand is appended, so the new help command is not
    // visited here.
    for (CommandDef& sub : c.subcommands) add_builtins(sub, false);
    // Leaf commands need no help subcommand: there is nothing below them to name.
    if (!c.subcommands.empty()) {
        CommandDef h = cmd("help", "Print this message or the help of the given subcommand(s)");
        h.is_auto_help = true;
        ArgDef names = positional_list("subcommand", "Print help for the subcommand(s)");
        // Shown as COMMAND rather than the SUBCOMMAND that value_name_of would give.
        names.value_name = "COMMAND";
        h.args.push_back(std::move(names));
        c.subcommands.push_back(std::move(h));
    }
}

}  // namespace

// Fills the "admin" group that Commands::augment_subcommands creates empty, pushing the repos and
// users groups in that order.
void AdminCommands::augment_subcommands(CommandDef& admin) {
    admin.subcommands.push_back(
        group("repos", "Repository management",
              {
                  cmd("list", "List all repositories"),
                  cmd("create", "Create a new repository",
                      {
                          required_option("url", "GitHub repository URL"),
                          required_option("name", "Display name"),
                          option("branch", "Sync branch"),
                          option("jsonl", "JSONL filename"),
                          option("pat", "Personal access token"),
                      }),
                  cmd("update", "Update a repository",
                      {
                          repo_id(),
                          option("name", "Display name"),
                          option("branch", "Sync branch"),
                          option("jsonl", "JSONL filename"),
                          bool_option("enabled", "Enable/disable"),
                      }),
                  cmd("disable", "Disable a repository", {repo_id()}),
                  cmd("restore", "Restore a disabled repository", {repo_id()}),
                  cmd("delete", "Delete a repository (requires confirmation)",
                      {repo_id(), flag("yes", "Skip confirmation prompt")}),
                  cmd("set-pat", "Set PAT override for a repository",
                      {repo_id(), required_option("pat", "Personal access token")}),
                  cmd("remove-pat", "Remove PAT override from a repository", {repo_id()}),
              }));
    // Users are created with --username and --password required; --repos defaults to no repos and
    // --admin is a plain flag, while update sets admin through a Bool-valued option.
    admin.subcommands.push_back(group(
        "users", "User management",
        {
            cmd("list", "List all users"),
            cmd("create", "Create a new user",
                {
                    required_option("username", "Username"),
                    required_option("password", "Password"),
                    defaulted_option("repos", "Repos (comma-separated slugs)", ""),
                    flag("admin", "Grant admin privileges"),
                }),
            cmd("update", "Update a user",
                {
                    user_id(),
                    option("password", "New password"),
                    option("repos", "Repos (comma-separated slugs)"),
                    bool_option("admin", "Set admin flag"),
                }),
            cmd("disable", "Disable a user", {user_id()}),
            cmd("delete", "Delete a user", {user_id(), flag("yes", "Skip confirmation prompt")}),
        }));
}

// Subcommands are pushed in this order onto the root, which keeps the two globals it was given.
void Commands::augment_subcommands(CommandDef& root) {
    auto& subs = root.subcommands;
    subs.push_back(
        cmd("login", "Log in to the server",
            {option("label", kLabelHelp), option("method", kMethodHelp),
             flag("add", "Always add a new server (instead of re-authenticating active)")}));
    subs.push_back(cmd("logout", "Log out and clear credentials",
                       {option("server", "Server alias to log out from (default: active)")}));
    subs.push_back(cmd("repos", "List accessible repositories"));
    subs.push_back(cmd("init", "Initialize telmoro sync branch and config in this repository",
                       {option("prefix", "Issue prefix (e.g., 'myproject' creates myproject-abc)"),
                        option("branch", "Sync branch name (default: telmoro-sync)"),
                        flag("json", "Output result as JSON")}));
    subs.push_back(group("migrate", "Migration commands", migrate_commands()));
    subs.push_back(cmd("tui", "Launch interactive TUI"));
    // The group is made empty and passed to AdminCommands, so its required-subcommand setting
    // comes from group() while its contents come from there.
    CommandDef admin = group("admin", "Admin commands", {});
    AdminCommands::augment_subcommands(admin);
    subs.push_back(std::move(admin));
    // The only top-level group passed false, so "config" with no subcommand is accepted.
    subs.push_back(group("config", "Show or set server configuration", config_commands(), false));
    subs.push_back(group("server", "Manage configured servers", server_commands()));
    subs.push_back(create_command());
    subs.push_back(update_command());
    subs.push_back(cmd(
        "close", "Close one or more issues",
        {positional_list("ids", kIdsHelp),
         option("reason", "Close reason (supports @file and -)", 'r'),
         flag("force", "Close even if issue has open blockers", 'f'), flag("json", kJsonHelp)}));
    subs.push_back(cmd(
        "reopen", "Reopen one or more closed issues",
        {positional_list("ids", kIdsHelp),
         option("reason", "Reason for reopening (added as comment)"), flag("json", kJsonHelp)}));
    subs.push_back(cmd("delete", "Delete one or more issues",
                       {positional_list("ids", kIdsHelp),
                        flag("force", "Actually delete (without this, preview only)", 'f'),
                        flag("json", kJsonHelp)}));
    subs.push_back(cmd("show", "Show issue details",
                       {positional("id", kIdHelp, true), flag("json", "Output full issue as JSON"),
                        flag("short", "Single-line format")}));
    subs.push_back(list_command());
    subs.push_back(ready_command());
    subs.push_back(comment_command());
    subs.push_back(dep_command());
    subs.push_back(cmd("duplicate", "Mark issue as duplicate",
                       {positional("id", "Issue ID to mark as duplicate", true),
                        required_option("of", "Canonical issue ID"), flag("json", kJsonHelp)}));
    subs.push_back(cmd("supersede", "Mark issue as superseded",
                       {positional("id", "Issue ID to supersede", true),
                        required_option("with", "Replacement issue ID"), flag("json", kJsonHelp)}));
    subs.push_back(
        cmd("search", "Search issues by ID, title, or description",
            {positional("query", "Search query", true),
             option("status", "Filter by status (comma-separated; \"all\" includes closed)", 's'),
             option("issue_type", kTypeFilterHelp, 't'),
             option("limit", "Max results (default: 50)", 'n', ValueType::Unsigned),
             flag("json", kJsonArrayHelp)}));
    subs.push_back(
        cmd("sync", "Synchronize local issues with remote",
            {flag("status", "Show sync state without syncing"),
             flag("no_pull", "Skip pulling from remote"), flag("no_push", "Skip pushing to remote"),
             flag("force", "Force push (overwrite remote)"),
             flag("dry_run", "Preview without making changes"), flag("json", "Output as JSON"),
             flag("yes", "Skip confirmation prompts")}));
    subs.push_back(cmd("prime", "Output agent workflow context"));
    subs.push_back(cmd("onboard", "Print CLAUDE.md/AGENTS.md bootstrap snippet"));
    subs.push_back(cmd("completion", "Generate shell completion scripts",
                       {positional("shell", "Shell: bash, zsh, fish, powershell, nushell", true)}));
    // Hidden keeps manpages a real, parseable command while leaving it out of what marks hidden
    // commands as not to be shown.
    CommandDef manpages = cmd("manpages", "Generate man pages to a directory",
                              {positional("dir", "Output directory", true, ValueType::Path)});
    manpages.hidden = true;
    subs.push_back(std::move(manpages));
}

// Root of the tree; every call builds a fresh copy from scratch.
CommandDef Cli::command() {
    CommandDef root;
    root.name = "telmoro";
    ArgDef server =
        option("server", "Server alias or URL (overrides active server for this command)");
    // Each global option names an environment variable that the option reads through its env
    // field.
    server.env = "TELMORO_URL";
    ArgDef grpc = option("grpc", "gRPC server URL override");
    grpc.env = "TELMORO_GRPC_URL";
    // Assigned before the subcommands and built-ins so the globals stay first in the root's
    // argument list.
    root.args = {std::move(server), std::move(grpc)};
    // Must run before add_builtins, or the pushed subcommands would lack -h and the root would
    // lack its help subcommand.
    Commands::augment_subcommands(root);
    root.about = "Telmoro CLI & TUI client";
    root.version = "0.1.0 (dirty)";
    // Last step: after this every command in the tree has its built-ins.
    add_builtins(root, true);
    return root;
}

}  // namespace telmoro::cli
