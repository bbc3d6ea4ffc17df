// Completion scripts: driven in real bash, fish and zsh; the PowerShell and
// nushell scripts (no shell here) checked against the tree they came from.
#include "cli/completion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "cli/cli.hpp"
#include "shell_harness.hpp"
#include "util/process.hpp"

namespace telmoro::test {
namespace {

using cli::ArgDef;
using cli::ArgKind;
using cli::CommandDef;
using cli::Shell;

// Checks the completion scripts built by cli::completion_script. The bash, fish and zsh scripts
// are loaded into real shells through ShellSandbox and asked to complete each partial line in
// kLines, whose expected candidate sets are shared by every shell. A small hand-built tree checks
// that the scripts follow whatever tree they are given. The PowerShell and nushell scripts are not
// run. Instead their text is cut up with block() and quoted() and compared, node by node from
// walk_tree, with the options and subcommands of the CommandDef tree. kTop lists the visible
// top-level subcommands, so the hidden manpages is absent.
const Candidates kTop = {"login",   "logout",     "repos",     "init",   "migrate", "tui",
                         "admin",   "config",     "server",    "create", "update",  "close",
                         "reopen",  "delete",     "show",      "list",   "ready",   "comment",
                         "dep",     "duplicate",  "supersede", "search", "sync",    "prime",
                         "onboard", "completion", "help"};

// Takes the set by value so kTop itself is left unchanged. Erasing a name that is not present
// changes nothing. It is used for `help `, which does not offer itself.
Candidates without(Candidates c, const std::string& name) {
    c.erase(name);
    return c;
}

// Expected candidates are compared as a set, so the order in which a shell reports them does not
// matter.
struct LineCase {
    std::string line;  // what is typed; a trailing blank completes a new word
    Candidates expected;
};

// Partial command lines and what a user should be offered, the same in
// every shell.
const std::vector<LineCase> kLines = {
    {"telmoro ", kTop},
    {"telmoro co", {"comment", "completion", "config"}},
    {"telmoro man", {}},  // hidden
    {"telmoro --server work ", kTop},
    {"telmoro -", {"--server", "--grpc", "-h", "--help", "-V", "--version"}},
    {"telmoro list --ser", {}},  // root options belong to the root
    {"telmoro admin ", {"repos", "users", "help"}},
    {"telmoro admin repos ",
     {"list", "create", "update", "disable", "restore", "delete", "set-pat", "remove-pat", "help"}},
    {"telmoro --server work admin users ",
     {"list", "create", "update", "disable", "delete", "help"}},
    {"telmoro comment ", {"add", "edit", "delete", "list", "help"}},
    {"telmoro dep ", {"add", "remove", "list", "help"}},
    {"telmoro server ", {"list", "add", "remove", "rename", "use", "help"}},
    {"telmoro config ", {"set-cache-timeout", "clear-cache", "issue-url", "help"}},
    {"telmoro migrate ", {"morsk", "config", "import-jsonl", "help"}},
    {"telmoro help ", without(kTop, "help")},
    {"telmoro help admin ", {"repos", "users"}},
    {"telmoro admin help ", {"repos", "users"}},
    {"telmoro admin repos update 3 --enabled ", {"true", "false"}},
    {"telmoro admin repos update 3 --enabled f", {"false"}},
    {"telmoro admin users update 7 --admin ", {"true", "false"}},
    {"telmoro create -p 1 --",
     {"--title-flag", "--type", "--description", "--implementation", "--owner", "--assignee",
      "--labels", "--parent", "--blocked-by", "--silent", "--json", "--help"}},
    {"telmoro dep list x -", {"--direction", "--json", "-h", "--help"}},
    {"telmoro show x -", {"--json", "--short", "-h", "--help"}},
    {"telmoro sync --json --",
     {"--status", "--no-pull", "--no-push", "--force", "--dry-run", "--yes", "--help"}},
    {"telmoro update x --add-label a --add", {"--add-label"}},  // repeatable
    {"telmoro list -l a --la", {"--label"}},                    // repeatable
    {"telmoro ready -l a --la", {}},                            // once only
    {"telmoro manpages ", {"sub"}},
    {"telmoro migrate import-jsonl ", {"file.jsonl", "sub"}},
};

// Renders the script for the real command tree, registered under the name telmoro.
std::string script_of(Shell shell) {
    return cli::completion_script(shell, cli::Cli::command(), "telmoro");
}

// A tree of its own, to see that the scripts follow whatever tree they get.
CommandDef small_tree() {
    // Builds a fresh help flag on every call so each command gets its own copy. The Help builtin
    // action marks it as the automatic help flag.
    auto help_flag = [] {
        ArgDef a;
        a.id = "help";
        a.long_name = "help";
        a.short_name = 'h';
        a.help = "Print help";
        a.builtin = cli::BuiltinAction::Help;
        return a;
    };
    // A Bool-typed option, so every shell is expected to offer true and false as its values. Its
    // help text holds quotes, an apostrophe and brackets that each script has to carry.
    ArgDef level;
    level.id = "level";
    level.kind = ArgKind::Option;
    level.long_name = "level";
    level.value_name = "LEVEL";
    level.type = cli::ValueType::Bool;
    level.help = "Turn: it's \"on\" [or] off";
    // A required Path positional. The tests expect it to complete to the sandbox directory sub
    // only, not to file.jsonl.
    ArgDef out;
    out.id = "out_dir";
    out.kind = ArgKind::Positional;
    out.value_name = "OUT_DIR";
    out.type = cli::ValueType::Path;
    out.required = true;
    out.help = "Where to";

    // Any command with subcommands is marked as requiring one; the root is switched back to
    // optional below.
    auto command = [](std::string name, std::string about, std::vector<ArgDef> args,
                      std::vector<CommandDef> subs) {
        CommandDef c;
        c.name = std::move(name);
        c.about = std::move(about);
        c.args = std::move(args);
        c.subcommands = std::move(subs);
        c.subcommand_required = !c.subcommands.empty();
        return c;
    };
    // The auto-help command sits under both knob and the root. `telmoro help ` is expected to
    // offer knob but not help itself.
    CommandDef help = command("help", "Print help of a subcommand", {}, {});
    help.is_auto_help = true;
    const CommandDef turn = command("turn", "Turn the knob", {level, out, help_flag()}, {});
    const CommandDef knob = command("knob", "Knob things", {help_flag()}, {turn, help});
    CommandDef root = command("frob", "Frob", {help_flag()}, {knob, help});
    root.version = "1.0";
    root.subcommand_required = false;
    return root;
}

// Matching is exact after lower-casing: surrounding blanks are not trimmed, unknown names and the
// empty string give nullopt, and so does the case with multibyte bytes in the name.
TEST(ParseShell, MatchesAfterUnicodeLowerCasing) {
    const std::vector<std::pair<std::string, std::optional<Shell>>> cases = {
        {"bash", Shell::Bash},
        {"ZSH", Shell::Zsh},
        {"Fish", Shell::Fish},
        {"PowerShell", Shell::PowerShell},
        {"NUSHELL", Shell::Nushell},
        {" zsh", std::nullopt},
        {"zsh ", std::nullopt},
        {"elvish", std::nullopt},
        {"", std::nullopt},
        {"ba\xC5\xBF"
         "h",
         std::nullopt},
    };
    for (const auto& [name, shell] : cases) EXPECT_EQ(cli::parse_shell(name), shell) << name;
}

// words_of turns a trailing blank into an empty last word, which is the word bash is asked to
// complete.
TEST(BashCompletion, AnswersInRealBash) {
    ShellSandbox sandbox;
    const auto script = sandbox.write("telmoro.bash", script_of(Shell::Bash));
    for (const LineCase& c : kLines)
        EXPECT_EQ(sandbox.bash(script, words_of(c.line)), c.expected) << "[" << c.line << "]";
}

TEST(BashCompletion, OptionValueAfterEqualsSign) {
    ShellSandbox sandbox;
    const auto script = sandbox.write("telmoro.bash", script_of(Shell::Bash));
    // bash splits "--enabled=" at "=" by default; without "=" in
    // COMP_WORDBREAKS the word stays whole and candidates keep the option.
    EXPECT_EQ(
        sandbox.bash(script, {"telmoro", "admin", "repos", "update", "3", "--enabled", "=", ""}),
        (Candidates{"true", "false"}));
    // A partial value after the split "=" is filtered like any other word, so "t" leaves only
    // true.
    EXPECT_EQ(
        sandbox.bash(script, {"telmoro", "admin", "repos", "update", "3", "--enabled", "=", "t"}),
        (Candidates{"true"}));
    // When the whole "--enabled=" arrives as one word, each candidate has to keep the option
    // prefix.
    EXPECT_EQ(sandbox.bash(script, {"telmoro", "admin", "repos", "update", "3", "--enabled="}),
              (Candidates{"--enabled=true", "--enabled=false"}));
    // A value given with "=" is not the next word.
    EXPECT_EQ(sandbox.bash(script, {"telmoro", "--server", "=", "x", "li"}), (Candidates{"list"}));
}

// The root is named frob, but the script is registered as telmoro, so the name comes from the
// argument and not from the tree. `help ` offers only knob, and turn's required path completes to
// the directory sub.
TEST(BashCompletion, FollowsTheTreeItIsGiven) {
    ShellSandbox sandbox;
    const auto script =
        sandbox.write("frob.bash", cli::completion_script(Shell::Bash, small_tree(), "telmoro"));
    EXPECT_EQ(sandbox.bash(script, {"telmoro", ""}), (Candidates{"knob", "help"}));
    EXPECT_EQ(sandbox.bash(script, {"telmoro", "knob", ""}), (Candidates{"turn", "help"}));
    EXPECT_EQ(sandbox.bash(script, {"telmoro", "knob", "turn", "--level", ""}),
              (Candidates{"true", "false"}));
    EXPECT_EQ(sandbox.bash(script, {"telmoro", "knob", "turn", ""}), (Candidates{"sub"}));
    EXPECT_EQ(sandbox.bash(script, {"telmoro", "help", ""}), (Candidates{"knob"}));
}

// fish receives the whole line as one string and splits it itself. The "--enabled=" form must keep
// the prefix here as well.
TEST(FishCompletion, AnswersInRealFish) {
    ShellSandbox sandbox;
    const auto script = sandbox.write("telmoro.fish", script_of(Shell::Fish));
    for (const LineCase& c : kLines)
        EXPECT_EQ(sandbox.fish(script, c.line), c.expected) << "[" << c.line << "]";
    EXPECT_EQ(sandbox.fish(script, "telmoro admin repos update 3 --enabled="),
              (Candidates{"--enabled=true", "--enabled=false"}));
}

TEST(FishCompletion, FollowsTheTreeItIsGiven) {
    ShellSandbox sandbox;
    const auto script =
        sandbox.write("frob.fish", cli::completion_script(Shell::Fish, small_tree(), "telmoro"));
    EXPECT_EQ(sandbox.fish(script, "telmoro knob "), (Candidates{"turn", "help"}));
    EXPECT_EQ(sandbox.fish(script, "telmoro knob turn --level "), (Candidates{"true", "false"}));
    EXPECT_EQ(sandbox.fish(script, "telmoro knob turn "), (Candidates{"sub"}));
}

// zsh -f skips startup files, and compinit -u -D skips the security check and the dump file. After
// sourcing, $_comps[telmoro] must name the _telmoro function, which shows the script registered
// itself for the command. Any warning on stderr fails the test.
TEST(ZshCompletion, LoadsUnderCompinitWithoutErrors) {
    ShellSandbox sandbox;
    const auto script = sandbox.write("_telmoro", script_of(Shell::Zsh));
    util::ProcessOptions opts;
    opts.cwd = sandbox.dir();
    opts.extra_env = {"HOME=" + sandbox.dir().string()};
    const auto r = util::run_process(
        {"zsh", "-f", "-c",
         "autoload -Uz compinit && compinit -u -D && source $1 && print -r -- $_comps[telmoro]",
         "zsh", script.string()},
        opts);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_EQ(r->stderr_text, "");
    EXPECT_EQ(r->stdout_text, "_telmoro\n");
}

// Each line must appear in kLines, so zsh is held to the same expectations as bash and fish; a
// line missing from kLines stops the test at the assertion.
TEST(ZshCompletion, AnswersInRealZsh) {
    ShellSandbox sandbox;
    const auto script = sandbox.write("_telmoro", script_of(Shell::Zsh));
    for (const std::string line :
         {"telmoro ", "telmoro admin repos ", "telmoro help admin ", "telmoro config ",
          "telmoro admin repos update 3 --enabled ", "telmoro create -p 1 --",
          "telmoro ready -l a --la", "telmoro manpages ", "telmoro migrate import-jsonl "}) {
        const auto it = std::find_if(kLines.begin(), kLines.end(),
                                     [&](const LineCase& c) { return c.line == line; });
        ASSERT_NE(it, kLines.end());
        EXPECT_EQ(sandbox.zsh(script, line), it->expected) << "[" << line << "]";
    }
}

// The names between the quotes of every 'text' on `line`.
std::vector<std::string> quoted(const std::string& line, char q) {
    std::vector<std::string> out;
    // After each pair, i jumps to the closing quote and the loop step searches from just past it.
    // In "'a' = @('b')" the pairs give a, then b. An opening quote with no partner ends the scan.
    for (std::size_t i = line.find(q); i != std::string::npos; i = line.find(q, i + 1)) {
        const std::size_t end = line.find(q, i + 1);
        if (end == std::string::npos) break;
        out.push_back(line.substr(i + 1, end - i - 1));
        i = end;
    }
    return out;
}

// The lines from `head` up to the first line equal to `end`.
std::vector<std::string> block(const std::string& text, const std::string& head,
                               const std::string& end) {
    std::vector<std::string> out;
    // The head must fill a whole line, between two newlines, so it cannot match as the first line
    // of text or as part of a longer line.
    const std::size_t at = text.find("\n" + head + "\n");
    if (at == std::string::npos) return out;
    // Skips the head and its two surrounding newlines. The result is empty if the head is missing,
    // and it runs to the end of the text if the end line never appears.
    std::istringstream in(text.substr(at + head.size() + 2));
    std::string line;
    while (std::getline(in, line) && line != end) out.push_back(line);
    return out;
}

// Each non-positional argument gives its --long spelling, and a -x spelling too when it has a
// short name.
Candidates spellings_of(const CommandDef& c) {
    Candidates out;
    for (const ArgDef& a : c.args) {
        if (a.kind == ArgKind::Positional) continue;
        if (a.short_name) out.insert(std::string("-") + *a.short_name);
        out.insert("--" + a.long_name);
    }
    return out;
}

// Hidden subcommands are never offered. The auto-help command is offered only when with_help is
// set.
Candidates offered(const CommandDef& c, bool with_help) {
    Candidates out;
    for (const CommandDef& s : c.subcommands)
        if (!s.hidden && (with_help || !s.is_auto_help)) out.insert(s.name);
    return out;
}

// Each node path must be listed either in $paths or, for auto-help nodes, in $helpCommands. Each
// node's option Names must equal its spellings, and its command entry must list every visible
// subcommand, help included.
TEST(PowerShellCompletion, CarriesEveryCommandAndOptionOfTheTree) {
    for (const CommandDef& tree : {cli::Cli::command(), small_tree()}) {
        const std::string ps = cli::completion_script(Shell::PowerShell, tree, "telmoro");
        ASSERT_TRUE(ps.find("Register-ArgumentCompleter -Native -CommandName 'telmoro'") !=
                    std::string::npos);
        Candidates paths, help_paths;
        for (const std::string& l : block(ps, "    $paths = @(", "    )"))
            paths.insert(quoted(l, '\'').at(0));
        for (const std::string& l : block(ps, "    $helpCommands = @(", "    )"))
            help_paths.insert(quoted(l, '\'').at(0));

        std::size_t nodes = 0;
        for (const TreeNode& n : walk_tree(tree, "telmoro")) {
            ++nodes;
            const std::string head = "        '" + n.path + "' = @(";
            if (n.def->is_auto_help) {
                EXPECT_TRUE(help_paths.contains(n.path)) << n.path;
                continue;
            }
            EXPECT_TRUE(paths.contains(n.path)) << n.path;

            Candidates names;
            // The search starts at the $options table because the same head line also opens the
            // node's entry in $commands.
            const std::string opt_section = ps.substr(ps.find("    $options = @{"));
            for (const std::string& l : block(opt_section, head, "        )")) {
                if (l.find("Names = @(") == std::string::npos) continue;
                // Takes the text between "@(" and the first ')' on the line, which holds the
                // quoted option spellings.
                const std::string inner =
                    l.substr(l.find("@(") + 2, l.find(')') - l.find("@(") - 2);
                for (const std::string& s : quoted(inner, '\'')) names.insert(s);
            }
            EXPECT_EQ(names, spellings_of(*n.def)) << n.path;

            if (n.def->subcommands.empty()) continue;
            const std::string cmd_section = ps.substr(ps.find("    $commands = @{"));
            Candidates subs;
            for (const std::string& l : block(cmd_section, head, "        )"))
                subs.insert(quoted(l, '\'').at(0));
            EXPECT_EQ(subs, offered(*n.def, true)) << n.path;
        }
        // The two lists together must hold exactly one entry per tree node, so no extra paths can
        // appear.
        EXPECT_EQ(paths.size() + help_paths.size(), nodes);
    }
}

// Each node must have an extern block, and the blocks must appear in the order walk_tree visits
// the nodes (each position greater than the previous one). Their flags and positionals must match
// the tree.
TEST(NushellCompletion, ExactFrameAndEveryCommandInTreeOrder) {
    for (const CommandDef& tree : {cli::Cli::command(), small_tree()}) {
        const std::string nu = cli::completion_script(Shell::Nushell, tree, "telmoro");
        ASSERT_TRUE(nu.starts_with("module completions {\n\n"));
        ASSERT_TRUE(nu.ends_with("  ]\n\n}\n\nexport use completions *\n"));

        std::size_t last = 0;
        for (const TreeNode& n : walk_tree(tree, "telmoro")) {
            const std::string head = "  export extern \"" + n.path + "\" [";
            const std::size_t at = nu.find("\n" + head + "\n");
            ASSERT_NE(at, std::string::npos) << n.path;
            EXPECT_GT(at, last) << n.path << " out of tree order";
            last = at;

            Candidates flags, positionals;
            // Group 1 is the long name and group 3 the optional short letter, as in "
            // --help(-h)".
            static const std::regex kFlag(R"(^    --([a-z-]+)(\(-(.)\))?)");
            // Group 1 marks a rest parameter and "?" an optional one; group 2 is the name, which
            // is checked against the argument id.
            static const std::regex kPositional(R"(^    (\.\.\.)?([a-z_]+)\??:)");
            for (const std::string& l : block(nu, head, "  ]")) {
                std::smatch m;
                if (std::regex_search(l, m, kFlag)) {
                    flags.insert("--" + m[1].str());
                    if (m[3].matched) flags.insert("-" + m[3].str());
                } else if (std::regex_search(l, m, kPositional)) {
                    positionals.insert(m[2].str());
                }
            }
            EXPECT_EQ(flags, spellings_of(*n.def)) << n.path;
            Candidates want;
            for (const ArgDef& a : n.def->args)
                if (a.kind == ArgKind::Positional) want.insert(a.id);
            EXPECT_EQ(positionals, want) << n.path;
        }
    }
}

// Bool options get a named completer that lists true and false, and the flag refers to it with
// string@. A bracketed list of repos and users must appear somewhere in the script. Positionals
// named dir and file must be typed directory and path.
TEST(NushellCompletion, BooleanOptionsAndHelpGetTheirValues) {
    const std::string nu = script_of(Shell::Nushell);
    EXPECT_NE(nu.find("  def \"nu-complete telmoro admin repos update enabled\" [] {\n"
                      "    [ \"true\" \"false\" ]\n  }\n"),
              std::string::npos);
    EXPECT_NE(nu.find("--enabled: string@\"nu-complete telmoro admin repos update enabled\""),
              std::string::npos);
    EXPECT_NE(nu.find("    [ \"repos\" \"users\" ]\n"), std::string::npos);
    EXPECT_NE(nu.find("    dir: directory"), std::string::npos);
    EXPECT_NE(nu.find("    file: path"), std::string::npos);
}

}  // namespace
}  // namespace telmoro::test
