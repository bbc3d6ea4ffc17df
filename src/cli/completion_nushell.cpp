// Nushell `export extern` definitions of the command tree.
#include <string>

#include "cli/completion.hpp"
#include "cli/completion_tree.hpp"

namespace telmoro::cli {
namespace {

using namespace completion_detail;

// Wraps the text in Nushell double quotes, escaping each double quote and backslash; `a"b` becomes
// `"a\"b"`.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Path is checked before the switch, so a Path-typed argument maps to `directory` or `path`; the
// three integer types map to `int`, and any other type becomes `string`.
std::string type_of(const ArgDef& a) {
    if (is_path(a)) return wants_directory(a) ? "directory" : "path";
    switch (a.type) {
        case ValueType::Unsigned:
        case ValueType::U64:
        case ValueType::I64:
            return "int";
        default:
            return "string";
    }
}

// One parameter line without its comment; a completer it needs is appended
// to `completers`. `help_group`: the group whose commands a `help` names.
std::string param(const ArgDef& a, std::string_view full_name, const CommandDef* help_group,
                  std::string& completers) {
    std::string line;
    std::string completer;
    if (is_bool_value(a)) completer = "[ \"true\" \"false\" ]";
    // Checked after the bool case, so for a positional of a group's `help` the list of that
    // group's commands replaces any earlier completer.
    if (help_group && a.kind == ArgKind::Positional) {
        completer = "[";
        for (const CommandDef* s : help_targets(*help_group)) completer += " " + quote(s->name);
        completer += " ]";
    }
    // Repeatable positionals get a leading `...`, and those that are neither required nor
    // repeatable get a trailing `?`; a repeatable Path positional named `files` gives `...files:
    // path`.
    if (a.kind == ArgKind::Positional) {
        line = (a.repeatable ? "..." : "") + a.id + (a.required || a.repeatable ? "" : "?") + ": " +
               type_of(a);
    } else {
        line = "--" + a.long_name;
        if (a.short_name) line += std::string("(-") + *a.short_name + ")";
        if (takes_value(a)) line += ": " + type_of(a);
    }
    if (!completer.empty()) {
        // The completer is a `def` named `nu-complete <full name> <id>` collected into
        // `completers`, so it is written ahead of the `extern` whose parameter points at it with
        // `@"name"`.
        const std::string name = "nu-complete " + std::string(full_name) + " " + a.id;
        completers += "  def " + quote(name) + " [] {\n    " + completer + "\n  }\n\n";
        line += "@" + quote(name);
    }
    return line;
}

std::string command_definition(const CommandDef& cmd, std::string_view full_name,
                               const CommandDef* help_group) {
    std::string completers;
    std::vector<std::pair<std::string, std::string>> params;
    for (const ArgDef& a : cmd.args)
        params.emplace_back(param(a, full_name, help_group, completers), a.help);
    // Every help comment starts two spaces past the longest parameter line; with lines of 12 and
    // 20 characters, the shorter one gets 10 spaces before `#`.
    std::size_t width = 0;
    for (const auto& p : params) width = std::max(width, p.first.size());
    std::string out = completers;
    out += "  # " + cmd.about + "\n";
    out += "  export extern " + quote(full_name) + " [\n";
    for (const auto& [line, help] : params) {
        out += "    " + line;
        if (!help.empty()) out += std::string(width - line.size() + 2, ' ') + "# " + help;
        out += "\n";
    }
    out += "  ]\n\n";
    return out;
}

// Recurses in declaration order. Only an automatic `help` subcommand receives a help group, namely
// its direct parent, whose commands its positional completes.
std::string definitions(const CommandDef& cmd, std::string_view full_name,
                        const CommandDef* help_group) {
    std::string out = command_definition(cmd, full_name, help_group);
    for (const CommandDef& sub : cmd.subcommands)
        out += definitions(sub, std::string(full_name) + " " + sub.name,
                           sub.is_auto_help ? &cmd : nullptr);
    return out;
}

}  // namespace

std::string nushell_command(const CommandDef& cmd, std::string_view full_name) {
    return command_definition(cmd, full_name, nullptr);
}

std::string nushell_definitions(const CommandDef& cmd, std::string_view full_name) {
    return definitions(cmd, full_name, nullptr);
}

// The root is defined under the bare program name, and each subcommand tree under `<bin> <name>`,
// all inside one module. `export use completions *` then brings every `extern` into scope.
std::string nushell_completion(const CommandDef& root, std::string_view bin) {
    std::string out = "module completions {\n\n";
    out += command_definition(root, bin, nullptr);
    for (const CommandDef& sub : root.subcommands)
        out +=
            definitions(sub, std::string(bin) + " " + sub.name, sub.is_auto_help ? &root : nullptr);
    out += "}\n\n";
    out += "export use completions *\n";
    return out;
}

}  // namespace telmoro::cli
