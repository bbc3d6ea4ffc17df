// What the completion generators share: the tree flattened into command
// paths, and the questions every shell asks about an argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_def.hpp"

namespace telmoro::cli::completion_detail {

struct Node {
    std::vector<std::string> path;  // names from the root, the program name first
    const CommandDef* def = nullptr;
};

// Every command in pre-order (a parent before its subcommands, in declaration
// order), hidden ones and automatic `help` nodes included; the root is named `bin`.
std::vector<Node> flatten(const CommandDef& root, std::string_view bin);

std::string join(const std::vector<std::string>& parts, std::string_view sep);

// Subcommands a user is offered: not hidden; the automatic `help` included.
std::vector<const CommandDef*> offered_subcommands(const CommandDef& cmd);
// The same without the automatic `help`: what `help` itself can name.
std::vector<const CommandDef*> help_targets(const CommandDef& cmd);

std::vector<const ArgDef*> options_of(const CommandDef& cmd);  // flags and options
std::vector<const ArgDef*> positionals_of(const CommandDef& cmd);

bool takes_value(const ArgDef& arg);    // an option, not a flag
bool is_bool_value(const ArgDef& arg);  // an option restricted to true/false
bool is_path(const ArgDef& arg);
bool wants_directory(const ArgDef& arg);  // a path argument that names a directory

// "-p --priority", "--type", "-h --help".
std::vector<std::string> spellings(const ArgDef& arg);

}  // namespace telmoro::cli::completion_detail
