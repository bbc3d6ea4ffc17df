/*
 * Flattens the command tree into pre-order nodes, each carrying its path of names from the program
 * name down, and answers the per-argument questions that the fish, Nushell, PowerShell and zsh
 * generators share. Every filter returns pointers into the given `CommandDef`, so that tree must
 * outlive the vectors built from it. The predicates build on one another: `wants_directory`
 * requires `is_path`, and `is_bool_value` implies `takes_value`.
 */
#include "cli/completion_tree.hpp"

namespace telmoro::cli::completion_detail {
namespace {

// One path vector is shared across the recursion; each node stores a copy taken before its
// children push their names, and the pop restores the path for the next sibling.
void walk(const CommandDef& cmd, std::vector<std::string>& path, std::vector<Node>& out) {
    out.push_back({path, &cmd});
    for (const CommandDef& sub : cmd.subcommands) {
        path.push_back(sub.name);
        walk(sub, path, out);
        path.pop_back();
    }
}

}  // namespace

std::vector<Node> flatten(const CommandDef& root, std::string_view bin) {
    std::vector<Node> out;
    // The root's path is `{bin}`, and a child's path is, for example, `{bin, "admin"}`.
    std::vector<std::string> path{std::string(bin)};
    walk(root, path, out);
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

std::vector<const CommandDef*> offered_subcommands(const CommandDef& cmd) {
    std::vector<const CommandDef*> out;
    for (const CommandDef& sub : cmd.subcommands)
        if (!sub.hidden) out.push_back(&sub);
    return out;
}

std::vector<const CommandDef*> help_targets(const CommandDef& cmd) {
    std::vector<const CommandDef*> out;
    for (const CommandDef& sub : cmd.subcommands)
        if (!sub.hidden && !sub.is_auto_help) out.push_back(&sub);
    return out;
}

std::vector<const ArgDef*> options_of(const CommandDef& cmd) {
    std::vector<const ArgDef*> out;
    for (const ArgDef& a : cmd.args)
        if (a.kind != ArgKind::Positional) out.push_back(&a);
    return out;
}

std::vector<const ArgDef*> positionals_of(const CommandDef& cmd) {
    std::vector<const ArgDef*> out;
    for (const ArgDef& a : cmd.args)
        if (a.kind == ArgKind::Positional) out.push_back(&a);
    return out;
}

bool takes_value(const ArgDef& arg) {
    return arg.kind == ArgKind::Option;
}

bool is_bool_value(const ArgDef& arg) {
    return arg.kind == ArgKind::Option && arg.type == ValueType::Bool;
}

// Only flags are excluded, so both options and positionals of Path type count.
bool is_path(const ArgDef& arg) {
    return arg.kind != ArgKind::Flag && arg.type == ValueType::Path;
}

// `DIR` and `OUTPUT_DIR` qualify, but `DIRECTORY` does not.
bool wants_directory(const ArgDef& arg) {
    const std::string_view v = arg.value_name;
    return is_path(arg) && (v == "DIR" || v.ends_with("_DIR"));
}

// The short spelling comes first and the long one last; the PowerShell table relies on this order
// when it keys usage by the final spelling.
std::vector<std::string> spellings(const ArgDef& arg) {
    std::vector<std::string> out;
    if (arg.short_name) out.push_back(std::string("-") + *arg.short_name);
    if (!arg.long_name.empty()) out.push_back("--" + arg.long_name);
    return out;
}

}  // namespace telmoro::cli::completion_detail
