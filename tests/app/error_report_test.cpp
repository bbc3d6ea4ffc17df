// Layout of the error report and the gate's choice of commands.
#include "app/error_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/gate.hpp"
#include "cli/convert.hpp"

namespace telmoro::app {
namespace {

// Causes are added in the order given, which is the order they are listed in the report.
Error error_with(std::string message, const std::vector<std::string>& causes) {
    Error e(std::move(message));
    for (const auto& c : causes) e.add_cause(c);
    return e;
}

// One cause is printed without a number; two or more are numbered from 0. Continuation lines are
// indented to the text column, and indices are right-aligned so "10:" lines up with "0:".
TEST(ErrorReport, Layouts) {
    struct Case {
        Error error;
        std::string expected;
    };
    // Eleven causes make the index reach two digits.
    std::vector<std::string> eleven;
    for (int i = 0; i < 11; ++i) eleven.push_back("c" + std::to_string(i));
    const std::vector<Case> cases = {
        {Error("Issue not found: x"), "Error: Issue not found: x\n"},
        {Error("first line\nsecond line"), "Error: first line\nsecond line\n"},
        {error_with("Failed to read", {"No such file"}),
         "Error: Failed to read\n\nCaused by:\n    No such file\n"},
        {error_with("top", {"a", "b", "c"}),
         "Error: top\n\nCaused by:\n    0: a\n    1: b\n    2: c\n"},
        {error_with("top", {"line one\nline two"}),
         "Error: top\n\nCaused by:\n    line one\n    line two\n"},
        {error_with("top", {"a\nmore", "b"}),
         "Error: top\n\nCaused by:\n    0: a\n       more\n    1: b\n"},
        {error_with("top", eleven),
         "Error: top\n\nCaused by:\n    0: c0\n    1: c1\n    2: c2\n    3: c3\n    4: c4\n"
         "    5: c5\n    6: c6\n    7: c7\n    8: c8\n    9: c9\n   10: c10\n"},
    };
    // The whole report text is compared, including blank lines and the trailing newline.
    for (const auto& c : cases) EXPECT_EQ(format_error_report(c.error), c.expected);
}

TEST(ErrorReport, ContextChainReadsOutermostFirst) {
    // Each context call puts a new message on top, so the last one added leads and the original
    // error is listed last.
    const Error e =
        Error("disk full").context("Failed to write issues").context("Failed to create");
    EXPECT_EQ(format_error_report(e),
              "Error: Failed to create\n\nCaused by:\n    0: Failed to write issues\n"
              "    1: disk full\n");
}

// Parses the arguments as the real command line would, with the program name added in front.
cli::Commands command_of(std::vector<std::string> args) {
    args.insert(args.begin(), "telmoro");
    // The lookup passed in never finds anything, so no outside value affects the parse.
    auto r = cli::parse_command_line(args, [](const std::string&) { return std::nullopt; });
    // std::get throws if parsing produced anything other than a Cli, which fails the test.
    auto& cli = std::get<cli::Cli>(r);
    // No subcommand maps to the Tui command, the same as running the program bare.
    return cli.subcommand ? *cli.subcommand : cli::Commands{cli::Commands::Tui{}};
}

// Only completion, manpages and "migrate config" run before the configuration is read; other
// migrate subcommands and every other command wait for it.
TEST(Gate, OnlyThreeCommandsRunBeforeTheConfiguration) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"completion", "zsh"}, true},
        {{"manpages", "out"}, true},
        {{"migrate", "config"}, true},
        {{"--server", "x", "completion", "bash"}, true},
        {{"migrate", "morsk"}, false},
        {{"migrate", "import-jsonl", "f"}, false},
        {{"login"}, false},
        {{"config"}, false},
        {{"prime"}, false},
        {{"create", "T"}, false},
        {{}, false},
    };
    // The first argument labels a failing case; the empty case has an empty label.
    for (const auto& [args, early] : cases)
        EXPECT_EQ(runs_before_config(command_of(args)), early) << (args.empty() ? "" : args[0]);
}

}  // namespace
}  // namespace telmoro::app
