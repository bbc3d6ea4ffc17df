// The data model of the command tree: every parser, help screen, completion
// script and manual page is rendered from one tree of these.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace telmoro::cli {

enum class ArgKind { Flag, Option, Positional };

enum class ValueType { Text, Path, Unsigned, U64, I64, Bool };

// -h/--help and -V/--version are ordinary entries of the tree, marked here,
// so the renderers and generators list them without special cases.
enum class BuiltinAction { None, Help, Version };

struct ArgDef {
    std::string id;                     // snake_case; field name in the command value
    ArgKind kind = ArgKind::Flag;
    std::string long_name;              // without the leading "--"; empty for positionals
    std::optional<char> short_name;
    std::string value_name;             // upper-case, without brackets
    ValueType type = ValueType::Text;
    std::optional<std::string> default_value;
    std::optional<std::string> env;
    bool required = false;
    bool repeatable = false;
    std::string help;
    BuiltinAction builtin = BuiltinAction::None;
};

struct CommandDef {
    std::string name;
    std::string about;
    std::optional<std::string> version;  // root only
    std::vector<ArgDef> args;            // declaration order, builtins last
    std::vector<CommandDef> subcommands; // declaration order, auto `help` last
    bool subcommand_required = false;
    bool hidden = false;
    bool is_auto_help = false;           // the `help` subcommand added to every group
};

}  // namespace telmoro::cli
