// The command line: parsing into command values, help, version and usage errors.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli.hpp"
#include "cli/convert.hpp"

namespace telmoro::cli {
namespace {

using Env = std::map<std::string, std::string>;

// The lambda captures the map by value, so the lookup stays valid after the caller's temporary map
// is gone. A missing name gives nullopt, while a name mapped to "" still gives an engaged empty
// string; RootOptions.CommandLineThenEnvironment depends on that difference.
EnvLookup env_of(const Env& env) {
    return [env](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
}

// Prepends a program name so each test lists only the user's arguments; parse_command_line takes
// argv-style input whose first element is the program path, which it uses to build the usage
// lines. The result is either a parsed Cli or a ParseExit carrying text, stream and exit code.
std::variant<Cli, ParseExit> parse(std::vector<std::string> args, const Env& env = {}) {
    args.insert(args.begin(), "telmoro");
    return parse_command_line(args, env_of(env));
}

// Used where a successful parse is expected. A ParseExit is recorded as a non-fatal failure that
// includes the parser's text, and a default Cli is returned so the test keeps running and its
// later checks fail visibly instead of std::get throwing.
Cli parsed(std::vector<std::string> args, const Env& env = {}) {
    auto r = parse(args, env);
    if (auto* e = std::get_if<ParseExit>(&r)) {
        ADD_FAILURE() << "parser ended the run: " << e->text;
        return {};
    }
    return std::get<Cli>(std::move(r));
}

// Counterpart of parsed for help, version and error runs. A successful parse is recorded as a
// failure, and an empty ParseExit is returned so the caller's text, stream and code comparisons
// also report mismatches.
ParseExit exited(std::vector<std::string> args, const Env& env = {}) {
    auto r = parse(args, env);
    if (auto* e = std::get_if<ParseExit>(&r)) return *e;
    ADD_FAILURE() << "expected the parser to end the run";
    return {};
}

// Parses the arguments and takes the top-level subcommand as type T. If no subcommand was given or
// it holds another alternative, the test fails and a value-initialised T is returned rather than
// letting std::get throw bad_variant_access.
template <class T>
T command_as(std::vector<std::string> args) {
    Cli cli = parsed(std::move(args));
    if (!cli.subcommand || !std::holds_alternative<T>(cli.subcommand->value)) {
        ADD_FAILURE() << "unexpected command value";
        return T{};
    }
    return std::get<T>(cli.subcommand->value);
}

// Expected root help, compared byte for byte. The env hints end in "=" with nothing after it
// because these tests pass an empty environment; ShowsCurrentEnvironmentValue checks that a set
// variable's value appears there. The list has 27 commands; the tree test counts 28 because the
// hidden manpages command is left out of the list.
const char* const kRootHelp =
    "Telmoro CLI & TUI client\n"
    "\n"
    "Usage: telmoro [OPTIONS] [COMMAND]\n"
    "\n"
    "Commands:\n"
    "  login       Log in to the server\n"
    "  logout      Log out and clear credentials\n"
    "  repos       List accessible repositories\n"
    "  init        Initialize telmoro sync branch and config in this repository\n"
    "  migrate     Migration commands\n"
    "  tui         Launch interactive TUI\n"
    "  admin       Admin commands\n"
    "  config      Show or set server configuration\n"
    "  server      Manage configured servers\n"
    "  create      Create a new issue\n"
    "  update      Update an existing issue\n"
    "  close       Close one or more issues\n"
    "  reopen      Reopen one or more closed issues\n"
    "  delete      Delete one or more issues\n"
    "  show        Show issue details\n"
    "  list        List issues\n"
    "  ready       Show issues ready to work (no open blockers)\n"
    "  comment     Manage issue comments\n"
    "  dep         Manage issue dependencies\n"
    "  duplicate   Mark issue as duplicate\n"
    "  supersede   Mark issue as superseded\n"
    "  search      Search issues by ID, title, or description\n"
    "  sync        Synchronize local issues with remote\n"
    "  prime       Output agent workflow context\n"
    "  onboard     Print CLAUDE.md/AGENTS.md bootstrap snippet\n"
    "  completion  Generate shell completion scripts\n"
    "  help        Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Options:\n"
    "      --server <SERVER>  Server alias or URL (overrides active server for this command) "
    "[env: TELMORO_URL=]\n"
    "      --grpc <GRPC>      gRPC server URL override [env: TELMORO_GRPC_URL=]\n"
    "  -h, --help             Print help\n"
    "  -V, --version          Print version\n";

// The long flag, the short flag and the help subcommand must all give identical root help on
// stdout with exit code 0, so asking for help counts as a successful exit rather than a usage
// error.
TEST(Help, RootHelpOnStdout) {
    for (const auto& args : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        const ParseExit e = exited(args);
        EXPECT_EQ(e.text, kRootHelp);
        EXPECT_EQ(e.stream, Stream::Stdout);
        EXPECT_EQ(e.code, 0);
    }
}

TEST(Help, ShowsCurrentEnvironmentValue) {
    // With TELMORO_URL set to "work", the env hint in the help shows that value after the "=".
    const ParseExit e = exited({"--help"}, {{"TELMORO_URL", "work"}});
    EXPECT_NE(e.text.find("[env: TELMORO_URL=work]"), std::string::npos);
}

TEST(Help, SubcommandHelpThreeWays) {
    // The required positional is shown as <ID>. Help reached through the flag, the short flag or
    // "help show" must produce the same text, stream and code.
    const std::string expected =
        "Show issue details\n"
        "\n"
        "Usage: telmoro show [OPTIONS] <ID>\n"
        "\n"
        "Arguments:\n"
        "  <ID>  Issue ID (full or partial)\n"
        "\n"
        "Options:\n"
        "      --json   Output full issue as JSON\n"
        "      --short  Single-line format\n"
        "  -h, --help   Print help\n";
    for (const auto& args :
         {std::vector<std::string>{"show", "--help"}, {"show", "-h"}, {"help", "show"}}) {
        const ParseExit e = exited(args);
        EXPECT_EQ(e.text, expected);
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(e.stream, Stream::Stdout);
    }
}

// Help for a leaf two levels down must be identical whether it is reached through root help,
// through the group's own help subcommand, or through --help on the leaf itself.
TEST(Help, NestedHelpSubcommands) {
    const ParseExit viaRoot = exited({"help", "comment", "add"});
    const ParseExit viaGroup = exited({"comment", "help", "add"});
    const ParseExit direct = exited({"comment", "add", "--help"});
    EXPECT_EQ(viaRoot.text, direct.text);
    EXPECT_EQ(viaGroup.text, direct.text);
    EXPECT_NE(direct.text.find("Usage: telmoro comment add [OPTIONS] <ISSUE_ID> [TEXT]\n"),
              std::string::npos);
    EXPECT_NE(
        direct.text.find("  -a, --author <AUTHOR>  Comment author (default: git user.name)\n"),
        std::string::npos);
}

TEST(Help, HelpOfUnknownCommandIsAUsageError) {
    // Help for an unknown name is a usage error. It exits with code 2 and shows the root usage
    // line, not help text.
    const ParseExit e = exited({"help", "nope"});
    EXPECT_EQ(e.text,
              "error: unrecognized subcommand 'nope'\n\nUsage: telmoro [OPTIONS] [COMMAND]\n\n"
              "For more information, try '--help'.\n");
    EXPECT_EQ(e.code, 2);
}

TEST(Help, LongHelpTextsMoveEveryHelpToItsOwnLine) {
    // When an option's help text is long, the whole list switches layout: each flag gets its own
    // line and its help is indented ten spaces on the next line. Even the flag that follows,
    // --type, starts on a fresh line.
    const std::string text = exited({"create", "--help"}).text;
    EXPECT_NE(text.find("Usage: telmoro create [OPTIONS] [TITLE]\n"), std::string::npos);
    EXPECT_NE(text.find("Arguments:\n  [TITLE]  Issue title\n"), std::string::npos);
    EXPECT_NE(text.find("  -t, --title-flag <TITLE_FLAG>\n"
                        "          Issue title (alternative to positional)\n"
                        "      --type <ISSUE_TYPE>\n"),
              std::string::npos);
}

TEST(Help, DefaultsAndPossibleValues) {
    // Defaults are printed as "[default: blocks]", and an empty default still prints as "[default:
    // ]". Boolean-valued options list "[possible values: true, false]". Required options appear in
    // the usage line in declaration order, so --url comes before --name.
    EXPECT_NE(exited({"dep", "add", "-h"})
                  .text.find("      --type <DEP_TYPE>  Dependency type: blocks (default), related "
                             "[default: blocks]\n"),
              std::string::npos);
    EXPECT_NE(exited({"admin", "users", "create", "-h"}).text.find("[default: ]"),
              std::string::npos);
    const std::string update = exited({"admin", "repos", "update", "-h"}).text;
    EXPECT_NE(
        update.find("      --enabled <ENABLED>  Enable/disable [possible values: true, false]\n"),
        std::string::npos);
    EXPECT_NE(update.find("Usage: telmoro admin repos update [OPTIONS] <ID>\n"), std::string::npos);
    EXPECT_NE(
        exited({"admin", "repos", "create", "-h"})
            .text.find("Usage: telmoro admin repos create [OPTIONS] --url <URL> --name <NAME>\n"),
        std::string::npos);
}

TEST(Help, ListHelpShowsListPositionals) {
    // A list positional is written in square brackets followed by "...", meaning zero or more,
    // both in the usage line and in the arguments section.
    EXPECT_NE(exited({"close", "-h"}).text.find("Usage: telmoro close [OPTIONS] [IDS]...\n"),
              std::string::npos);
    EXPECT_NE(exited({"close", "-h"}).text.find("  [IDS]...  Issue IDs (full or partial)\n"),
              std::string::npos);
}

TEST(Help, GroupWithoutSubcommandPrintsItsHelpOnStderr) {
    // Naming a group without a subcommand is an error exit (code 2 on stderr), but the text
    // printed is exactly that group's --help output. Nested groups such as admin repos behave the
    // same way.
    for (const auto& group : std::vector<std::vector<std::string>>{{"migrate"},
                                                                   {"server"},
                                                                   {"comment"},
                                                                   {"dep"},
                                                                   {"admin"},
                                                                   {"admin", "repos"},
                                                                   {"admin", "users"}}) {
        const ParseExit e = exited(group);
        std::vector<std::string> help_args = group;
        help_args.push_back("--help");
        EXPECT_EQ(e.stream, Stream::Stderr);
        EXPECT_EQ(e.code, 2);
        EXPECT_EQ(e.text, exited(help_args).text) << group.back();
    }
    // This pins the group help format: the usage line shows <COMMAND> without [OPTIONS], and the
    // automatic help subcommand is listed last.
    const std::string migrate = exited({"migrate"}).text;
    EXPECT_EQ(migrate,
              "Migration commands\n\nUsage: telmoro migrate <COMMAND>\n\nCommands:\n"
              "  morsk         Migrate from legacy morsk/mzk sync branch to telmoro-sync\n"
              "  config        Migrate config.toml from v1 to v2 (multi-server format)\n"
              "  import-jsonl  Import issues from an external JSONL file into the local worktree\n"
              "  help          Print this message or the help of the given subcommand(s)\n"
              "\nOptions:\n  -h, --help  Print help\n");
}

TEST(Help, ProgramNameComesFromTheProgramPath) {
    // Only the last component of the program path appears in the usage line, so
    // "/usr/local/bin/tm" becomes "tm". The version text, however, keeps the fixed program name
    // whatever the path is.
    auto r = parse_command_line({"/usr/local/bin/tm", "show", "-h"}, env_of({}));
    EXPECT_NE(std::get<ParseExit>(r).text.find("Usage: tm show"), std::string::npos);
    auto v = parse_command_line({"/usr/local/bin/tm", "-V"}, env_of({}));
    EXPECT_EQ(std::get<ParseExit>(v).text, "telmoro 0.1.0 (dirty)\n");
}

TEST(Help, ManpagesIsHiddenButRuns) {
    // manpages is absent from the root help but still parses, taking its directory as a
    // positional.
    EXPECT_EQ(std::string(kRootHelp).find("manpages"), std::string::npos);
    EXPECT_EQ(command_as<Commands::Manpages>({"manpages", "out"}).dir, "out");
}

TEST(Version, RootOnly) {
    // Both version flags print to stdout and exit 0, but only at the root. Under list, --version
    // is an unknown argument and exits with code 2.
    for (const char* flag : {"--version", "-V"}) {
        const ParseExit e = exited({flag});
        EXPECT_EQ(e.text, "telmoro 0.1.0 (dirty)\n");
        EXPECT_EQ(e.stream, Stream::Stdout);
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(exited({"list", "--version"}).code, 2);
}

// One case lists the arguments after the program name, together with the complete stderr text the
// parser must produce for them.
struct UsageErrorCase {
    std::vector<std::string> args;
    std::string expected;  // the whole standard-error text
};

TEST(UsageErrors, MessagesTipsAndUsage) {
    // Every usage error ends with this tip after a blank line. Unknown-argument, missing-argument
    // and duplicate errors put a Usage line before it, while missing-value and invalid-value
    // errors go straight to the tip.
    const std::string more = "\n\nFor more information, try '--help'.\n";
    // Close misspellings such as "creat" get a similar-name tip, and unrelated words get none.
    // After "--", "list" is a plain value that the root does not accept. Unknown dash-leading
    // tokens get a "use '--'" tip. An empty string given for a required positional counts as a
    // missing value. "-n --json" leaves --limit without a value because a flag-like token is not
    // taken as its value. Integer overflow and bad digits each produce their own message.
    const std::vector<UsageErrorCase> cases = {
        {{"creat"},
         "error: unrecognized subcommand 'creat'\n\n  tip: a similar subcommand exists: 'create'"
         "\n\nUsage: telmoro [OPTIONS] [COMMAND]" +
             more},
        {{"frobnicate"},
         "error: unrecognized subcommand 'frobnicate'\n\nUsage: telmoro [OPTIONS] [COMMAND]" +
             more},
        {{"--", "list"},
         "error: unexpected argument 'list' found\n\n"
         "  tip: subcommand 'list' exists; to use it, remove the '--' before it\n\n"
         "Usage: telmoro [OPTIONS] [COMMAND]" +
             more},
        {{"show", "A", "B"},
         "error: unexpected argument 'B' found\n\nUsage: telmoro show [OPTIONS] <ID>" + more},
        {{"show", "X", "-s"},
         "error: unexpected argument '-s' found\n\n  tip: to pass '-s' as a value, use '-- -s'"
         "\n\nUsage: telmoro show [OPTIONS] <ID>" +
             more},
        {{"create", "--bogus"},
         "error: unexpected argument '--bogus' found\n\n"
         "  tip: to pass '--bogus' as a value, use '-- --bogus'\n\n"
         "Usage: telmoro create [OPTIONS] [TITLE]" +
             more},
        {{"sync", "--jsn"},
         "error: unexpected argument '--jsn' found\n\n  tip: a similar argument exists: '--json'"
         "\n\nUsage: telmoro sync --json" +
             more},
        {{"admin", "repos", "delete", "-4"},
         "error: unexpected argument '-4' found\n\n  tip: to pass '-4' as a value, use '-- -4'"
         "\n\nUsage: telmoro admin repos delete [OPTIONS] <ID>" +
             more},
        {{"manpages", ""}, "error: a value is required for '<DIR>' but none was supplied" + more},
        {{"list", "--limit"},
         "error: a value is required for '--limit <LIMIT>' but none was supplied" + more},
        {{"list", "-n", "--json"},
         "error: a value is required for '--limit <LIMIT>' but none was supplied" + more},
        {{"admin", "users", "update", "7", "--admin"},
         "error: a value is required for '--admin <ADMIN>' but none was supplied\n"
         "  [possible values: true, false]" +
             more},
        {{"config", "set-cache-timeout", "abc"},
         "error: invalid value 'abc' for '<SECS>': invalid digit found in string" + more},
        {{"list", "-n", "ten"},
         "error: invalid value 'ten' for '--limit <LIMIT>': invalid digit found in string" + more},
        {{"list", "--limit=99999999999999999999"},
         "error: invalid value '99999999999999999999' for '--limit <LIMIT>': number too large to "
         "fit in target type" +
             more},
        {{"admin", "repos", "delete", "abc"},
         "error: invalid value 'abc' for '<ID>': invalid digit found in string" + more},
        {{"admin", "repos", "update", "3", "--enabled", "yes"},
         "error: invalid value 'yes' for '--enabled <ENABLED>'\n  [possible values: true, false]" +
             more},
        {{"admin", "repos", "update", "3", "--enabled=tru"},
         "error: invalid value 'tru' for '--enabled <ENABLED>'\n  [possible values: true, false]"
         "\n\n  tip: a similar value exists: 'true'" +
             more},
        {{"server", "rename", "old"},
         "error: the following required arguments were not provided:\n  <NEW>\n\n"
         "Usage: telmoro server rename <OLD> <NEW>" +
             more},
        {{"duplicate", "A"},
         "error: the following required arguments were not provided:\n  --of <OF>\n\n"
         "Usage: telmoro duplicate --of <OF> <ID>" +
             more},
        {{"admin", "repos", "set-pat", "3"},
         "error: the following required arguments were not provided:\n  --pat <PAT>\n\n"
         "Usage: telmoro admin repos set-pat --pat <PAT> <ID>" +
             more},
        {{"sync", "--json", "--json"},
         "error: the argument '--json' cannot be used multiple times\n\n"
         "Usage: telmoro sync [OPTIONS]" +
             more},
        {{"ready", "-l", "a", "-l", "b"},
         "error: the argument '--label <LABEL>' cannot be used multiple times\n\n"
         "Usage: telmoro ready [OPTIONS]" +
             more},
        {{"--server", "a", "--server", "b", "list"},
         "error: the argument '--server <SERVER>' cannot be used multiple times\n\n"
         "Usage: telmoro [OPTIONS] [COMMAND]" +
             more},
        {{"create", "bad\xff"},
         "error: invalid UTF-8 was detected in one or more arguments\n\n"
         "Usage: telmoro create [OPTIONS] [TITLE]" +
             more},
        {{"show", "X", "--json=yes"},
         "error: unexpected value 'yes' for '--json' found; no more were expected\n\n"
         "Usage: telmoro show <ID>" +
             more},
    };
    // Each case must print exactly its text on stderr with code 2. The cases have no names, so the
    // first argument and the argument count are streamed to identify a failing one.
    for (const auto& c : cases) {
        const ParseExit e = exited(c.args);
        EXPECT_EQ(e.text, c.expected) << c.args.front() << " " << c.args.size();
        EXPECT_EQ(e.stream, Stream::Stderr);
        EXPECT_EQ(e.code, 2);
    }
}

TEST(UsageErrors, RootOptionsAfterACommandAreUnknown) {
    // Root options are accepted only before the command; after list, --server is unknown. rfind
    // with position 0 tests for a prefix. "-n -1" is also rejected, so a negative limit never
    // reaches the command.
    const ParseExit e = exited({"list", "--server", "work"});
    EXPECT_EQ(e.text.rfind("error: unexpected argument '--server' found\n", 0), 0u) << e.text;
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(exited({"list", "-n", "-1"}).code, 2);
}

TEST(UsageErrors, SuggestsTheSubcommandThatHasTheFlag) {
    // An unknown flag placed before the command gets a tip naming the subcommand that does define
    // it.
    const ParseExit e = exited({"--jsn", "sync"});
    EXPECT_NE(e.text.find("  tip: 'sync --json' exists\n"), std::string::npos) << e.text;
}

TEST(RootOptions, CommandLineThenEnvironment) {
    // With no arguments and no environment, the subcommand and both root options stay empty.
    Cli none = parsed({});
    EXPECT_FALSE(none.subcommand);
    EXPECT_FALSE(none.server);
    EXPECT_FALSE(none.grpc);

    // With no flags given, both root options fall back to their environment variables.
    Cli from_env = parsed({"list"}, {{"TELMORO_URL", "env-srv"}, {"TELMORO_GRPC_URL", "g"}});
    EXPECT_EQ(from_env.server, "env-srv");
    EXPECT_EQ(from_env.grpc, "g");

    // A value given on the command line wins over the environment, and the "--opt=value" form
    // works for root options too.
    Cli given =
        parsed({"--server", "work", "--grpc=http://x:1", "list"}, {{"TELMORO_URL", "env-srv"}});
    EXPECT_EQ(given.server, "work");
    EXPECT_EQ(given.grpc, "http://x:1");

    // A variable set to the empty string gives an engaged empty server rather than no server.
    Cli empty = parsed({}, {{"TELMORO_URL", ""}});
    EXPECT_EQ(empty.server, "");

    // Root options may be given without any command.
    Cli no_command = parsed({"--server", "work"});
    EXPECT_FALSE(no_command.subcommand);
    EXPECT_EQ(no_command.server, "work");
}

TEST(RootOptions, LogoutHasItsOwnServerOption) {
    // logout declares its own --server, so after logout the value fills the command's field and
    // the root server stays unset.
    Cli cli = parsed({"logout", "--server", "work"});
    EXPECT_FALSE(cli.server);
    EXPECT_EQ(std::get<Commands::Logout>(cli.subcommand->value).server, "work");
}

TEST(Values, OptionValueForms) {
    // All six spellings must give 5. These include "-n5", "-n=5" and the cluster "-rn 5", where -r
    // is a boolean flag and -n takes the next argument.
    for (const auto& args : std::vector<std::vector<std::string>>{{"list", "--limit", "5"},
                                                                  {"list", "--limit=5"},
                                                                  {"list", "-n", "5"},
                                                                  {"list", "-n5"},
                                                                  {"list", "-n=5"},
                                                                  {"list", "-rn", "5"}}) {
        EXPECT_EQ(command_as<Commands::List>(args).limit, 5u) << args.back();
    }
    // An explicit 0 is kept as an engaged 0, distinct from an unset limit.
    EXPECT_EQ(command_as<Commands::List>({"list", "-n", "0"}).limit, 0u);
    EXPECT_TRUE(command_as<Commands::List>({"list", "-rn", "5"}).reverse);
}

TEST(Values, EmptyListDefaultsAndFlags) {
    // The parsed command leaves every unset option empty.
    const auto list = command_as<Commands::List>({"list"});
    EXPECT_FALSE(list.status || list.issue_type || list.priority || list.assignee || list.sort ||
                 list.limit);
    EXPECT_TRUE(list.label.empty());
    EXPECT_FALSE(list.all || list.reverse || list.json);
    // to_args supplies the per-command defaults that the parse leaves out: 50 for list, 10 for
    // ready, and 50 for search.
    EXPECT_EQ(to_args(list).limit, 50u);
    EXPECT_EQ(to_args(command_as<Commands::Ready>({"ready"})).limit, 10u);
    EXPECT_EQ(to_args(command_as<Commands::Search>({"search", "q"})).limit, 50u);
}

TEST(Values, RepeatedOptionsAndPositionalLists) {
    // Repeated options accumulate in the order given, and the long and short spellings mix freely.
    EXPECT_EQ(command_as<Commands::List>({"list", "-l", "a", "--label", "b"}).label,
              (std::vector<std::string>{"a", "b"}));
    const auto update = command_as<Commands::Update>(
        {"update", "X", "--add-label", "a", "--add-label", "b", "--remove-label", "c"});
    EXPECT_EQ(update.add_label, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(update.remove_label, (std::vector<std::string>{"c"}));
    EXPECT_EQ(command_as<Commands::Close>({"close", "A", "B", "C"}).ids,
              (std::vector<std::string>{"A", "B", "C"}));
    // close accepts zero IDs, and "--" lets a dash-leading word such as "-x" be taken as an ID.
    EXPECT_TRUE(command_as<Commands::Close>({"close"}).ids.empty());
    EXPECT_EQ(command_as<Commands::Close>({"close", "--", "-x"}).ids,
              (std::vector<std::string>{"-x"}));
}

TEST(Values, TextsArePassedUnchanged) {
    // Texts are kept exactly as given: an empty assignee stays "", and a lone "-" is taken as the
    // comment text rather than as a flag.
    EXPECT_EQ(command_as<Commands::Update>({"update", "X", "--assignee", ""}).assignee, "");
    const auto add = command_as<Commands::Comment>({"comment", "add", "A", "-"});
    EXPECT_EQ(std::get<CommentCommands::Add>(add.command.value).text, "-");
    // The positional title and -t fill separate fields; when neither is given, title is nullopt.
    const auto create = command_as<Commands::Create>({"create", "T", "-t", "U"});
    EXPECT_EQ(create.title, "T");
    EXPECT_EQ(create.title_flag, "U");
    EXPECT_FALSE(command_as<Commands::Create>({"create"}).title);
}

TEST(Values, ParserDefaults) {
    // Unlike the to_args limits, these defaults are filled in during parsing, so the command
    // already holds "blocks" or "down" as concrete strings when the option is omitted.
    const auto add = command_as<Commands::Dep>({"dep", "add", "A", "B"});
    EXPECT_EQ(std::get<DepCommands::Add>(add.command.value).dep_type, "blocks");
    const auto other = command_as<Commands::Dep>({"dep", "add", "A", "B", "--type", "other"});
    EXPECT_EQ(std::get<DepCommands::Add>(other.command.value).dep_type, "other");
    const auto list = command_as<Commands::Dep>({"dep", "list", "A"});
    EXPECT_EQ(std::get<DepCommands::List>(list.command.value).direction, "down");
    const auto up = command_as<Commands::Dep>({"dep", "list", "A", "--direction", "up"});
    EXPECT_EQ(std::get<DepCommands::List>(up.command.value).direction, "up");
}

TEST(Values, ConfigGroupSubcommandIsOptional) {
    // config's subcommand is optional, so a bare config parses with an empty command rather than
    // failing the way the other groups do.
    EXPECT_FALSE(command_as<Commands::Config>({"config"}).command);
    const auto clear = command_as<Commands::Config>({"config", "clear-cache"});
    EXPECT_TRUE(std::holds_alternative<ConfigCommands::ClearCache>(clear.command->value));
    const auto timeout = command_as<Commands::Config>({"config", "set-cache-timeout", "3600"});
    // The positional seconds value is parsed as an unsigned integer; "abc" fails with the
    // invalid-digit error shown in the usage-error cases.
    EXPECT_EQ(std::get<ConfigCommands::SetCacheTimeout>(timeout.command->value).secs, 3600u);
}

TEST(Values, AdminTree) {
    // The admin tree nests three levels of variants. For users create, repos defaults to an empty
    // string, matching the "[default: ]" in its help, and admin defaults to false.
    const auto create = command_as<Commands::Admin>(
        {"admin", "users", "create", "--username", "u", "--password", "p"});
    const auto& users = std::get<AdminCommands::Users>(create.command.value).command;
    const auto& c = std::get<AdminUserCommands::Create>(users.value);
    EXPECT_EQ(c.repos, "");
    EXPECT_FALSE(c.admin);

    // --admin takes an explicit true/false value, so "false" yields an engaged false, distinct
    // from the unset optionals in the bare update below.
    const auto off =
        command_as<Commands::Admin>({"admin", "users", "update", "7", "--admin", "false"});
    const auto& u = std::get<AdminUserCommands::Update>(
        std::get<AdminCommands::Users>(off.command.value).command.value);
    EXPECT_EQ(u.id, 7);
    EXPECT_EQ(u.admin, false);

    const auto bare = command_as<Commands::Admin>({"admin", "users", "update", "5"});
    const auto& b = std::get<AdminUserCommands::Update>(
        std::get<AdminCommands::Users>(bare.command.value).command.value);
    EXPECT_FALSE(b.password || b.repos || b.admin);

    // A leading "+" is accepted for integer IDs, so "+12" parses as 12. A negative ID needs "--",
    // because a bare "-4" is read as a flag (see the usage-error cases).
    const auto del = command_as<Commands::Admin>({"admin", "repos", "delete", "+12", "--yes"});
    const auto& d = std::get<AdminRepoCommands::Delete>(
        std::get<AdminCommands::Repos>(del.command.value).command.value);
    EXPECT_EQ(d.id, 12);
    EXPECT_TRUE(d.yes);
    const auto neg = command_as<Commands::Admin>({"admin", "repos", "disable", "--", "-3"});
    EXPECT_EQ(std::get<AdminRepoCommands::Disable>(
                  std::get<AdminCommands::Repos>(neg.command.value).command.value)
                  .id,
              -3);
}

TEST(Values, SyncFlagsPassExactly) {
    // Only the flags actually given are set; every other sync flag stays false.
    const auto sync = command_as<Commands::Sync>({"sync", "--dry-run", "--json"});
    EXPECT_TRUE(sync.dry_run && sync.json);
    EXPECT_FALSE(sync.status || sync.no_pull || sync.no_push || sync.force || sync.yes);
}

TEST(Values, HandlerValidatedVocabularyPassesTheParser) {
    // The parser accepts any word for the completion shell and for server names without checking
    // it against a list of allowed values.
    EXPECT_EQ(command_as<Commands::Completion>({"completion", "elvish"}).shell, "elvish");
    const auto rename = command_as<Commands::Server>({"server", "rename", "a", "b"});
    const auto& r = std::get<ServerCommands::Rename>(rename.command.value);
    EXPECT_EQ(r.old, "a");
    EXPECT_EQ(r.new_, "b");
}

TEST(Tree, EveryGroupEndsWithHelpAndEveryCommandHasHelpFlag) {
    // Walks the whole command tree depth-first using an explicit stack. The root has 28
    // subcommands: the 27 listed in the root help plus the hidden manpages.
    const CommandDef root = Cli::command();
    ASSERT_EQ(root.subcommands.size(), 28u);
    std::vector<const CommandDef*> stack{&root};
    while (!stack.empty()) {
        const CommandDef* c = stack.back();
        stack.pop_back();
        // Automatic help subcommands are generated entries without their own argument list, so
        // they are skipped.
        if (c->is_auto_help) continue;
        ASSERT_FALSE(c->args.empty()) << c->name;
        // The last argument of every other command is the builtin help flag; at the root it is the
        // version flag, which the root help lists after --help.
        EXPECT_EQ(c->args.back().builtin == BuiltinAction::Help ||
                      c->args.back().builtin == BuiltinAction::Version,
                  true)
            << c->name;
        if (!c->subcommands.empty()) {
            // Every group's last subcommand is the automatic help, which is why help is listed
            // last in each group's command list.
            EXPECT_TRUE(c->subcommands.back().is_auto_help) << c->name;
        }
        for (const auto& s : c->subcommands) stack.push_back(&s);
    }
}

}  // namespace
}  // namespace telmoro::cli
