// The zsh completion script: one `_arguments` function per command, and a
// `_describe` list per group.
#include <string>

#include "cli/completion.hpp"
#include "cli/completion_tree.hpp"

namespace telmoro::cli {
namespace {

using namespace completion_detail;

// Text inside a single-quoted `_arguments` spec, where brackets and colons
// are syntax.
std::string spec_text(std::string_view s) {
    // Inside a single-quoted spec, a quote has to close the string, add an escaped quote and
    // reopen it, giving `'\''`. Brackets, colons and backslashes get a backslash, so `a:b [x]`
    // becomes `a\:b \[x\]`.
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\'':
                out += "'\\''";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '[':
                out += "\\[";
                break;
            case ']':
                out += "\\]";
                break;
            case ':':
                out += "\\:";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A `_describe` entry "name:description": only the name's colons are syntax.
std::string describe_entry(std::string_view name, std::string_view about) {
    // Colons in the name are escaped because `_describe` splits each entry at its first unescaped
    // colon; after that colon the description may contain colons freely.
    std::string out = "'";
    for (char c : name) {
        if (c == ':') out += '\\';
        out += c;
    }
    out += ':';
    for (char c : about) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += '\'';
    return out;
}

// Joins with a double underscore: `{telmoro, admin, repos}` becomes `_telmoro__admin__repos`, and
// the same names are rebuilt for dispatch.
std::string fn_of(const std::vector<std::string>& path) {
    return "_" + join(path, "__");
}

std::string value_action(const ArgDef& a) {
    if (is_bool_value(a)) return "(true false)";
    if (is_path(a)) return wants_directory(a) ? "_files -/" : "_files";
    return " ";  // free text: nothing to offer
}

std::string option_spec(const ArgDef& a) {
    std::vector<std::string> forms;
    // A short form written `-p+` accepts its value attached or as the next word, and a long form
    // written `--x=` accepts `--x=v` or `--x v`.
    if (a.short_name)
        forms.push_back(std::string("-") + *a.short_name + (takes_value(a) ? "+" : ""));
    if (!a.long_name.empty()) forms.push_back("--" + a.long_name + (takes_value(a) ? "=" : ""));
    // A non-repeatable option lists all its spellings as exclusions, so none is offered again once
    // one is used; a repeatable one gets `*`. Two forms share one spec by brace expansion, as in
    // `'(-p --priority)'{-p+,--priority=}'[...]'`.
    std::string out = a.repeatable ? "'*'" : "'(" + join(spellings(a), " ") + ")'";
    out += forms.size() == 1 ? forms[0] : "{" + join(forms, ",") + "}";
    out += "'[" + spec_text(a.help) + "]";
    if (takes_value(a)) out += ":" + spec_text(a.value_name) + ":" + value_action(a);
    out += "'";
    return out;
}

std::string positional_spec(const ArgDef& a) {
    std::string out = "'";
    // `*:` takes all remaining words, `:` marks a required positional and `::` an optional one.
    if (a.repeatable)
        out += "*:";
    else
        out += a.required ? ":" : "::";
    out += spec_text(a.value_name) + " -- " + spec_text(a.help) + ":" + value_action(a) + "'";
    return out;
}

std::string describe_fn(const std::string& name, const std::string& title,
                        const std::vector<const CommandDef*>& subs) {
    // The `$+functions` guard keeps an already defined function of the same name instead of
    // redefining it.
    std::string out = "(( $+functions[" + name + "] )) ||\n" + name + "() {\n";
    out += "    local commands; commands=(\n";
    for (const CommandDef* s : subs) out += "        " + describe_entry(s->name, s->about) + "\n";
    out += "    )\n    _describe -t commands '" + spec_text(title) + "' commands \"$@\"\n}\n\n";
    return out;
}

// Moves the words so that the chosen subcommand is words[1] for its function.
std::string dispatch(const std::string& state, const std::string& context,
                     const std::vector<std::pair<std::string, std::string>>& cases) {
    std::string out = "    case $state in\n        (" + state + ")\n";
    // After `*:::` the words start past the subcommand, so its name in `$line[1]` is put back in
    // front and `CURRENT` is shifted by one to keep pointing at the same word.
    out += "            words=($line[1] \"${words[@]}\")\n";
    out += "            (( CURRENT += 1 ))\n";
    out += "            curcontext=\"${curcontext%:*:*}:" + context + "-$line[1]:\"\n";
    out += "            case $line[1] in\n";
    for (const auto& [name, fn] : cases) out += "                (" + name + ") " + fn + " ;;\n";
    out += "            esac\n            ;;\n    esac\n";
    return out;
}

// `help` of a group: names the group's commands, and those of its groups.
std::string help_fn(const Node& group) {
    std::vector<std::string> help_path = group.path;
    help_path.push_back("help");
    const std::string fn = fn_of(help_path);
    const std::string list = fn_of(group.path) + "_help_commands";
    std::string out = "(( $+functions[" + fn + "] )) ||\n" + fn + "() {\n";
    out += "    local curcontext=\"$curcontext\" state line\n";
    // The first word comes from the group's help list, and any later words go to the `help` state.
    out +=
        "    _arguments -C \\\n        ':: :" + list + "' \\\n        '*::: :->help' && return 0\n";
    std::vector<std::pair<std::string, std::string>> cases;
    for (const CommandDef* s : help_targets(*group.def)) {
        bool has_help = false;
        // Only commands that have their own automatic `help` get a case; for `telmoro help admin
        // <TAB>` that case is `_telmoro__admin__help`.
        for (const CommandDef& g : s->subcommands) has_help = has_help || g.is_auto_help;
        if (!has_help) continue;
        std::vector<std::string> p = group.path;
        p.push_back(s->name);
        p.push_back("help");
        cases.emplace_back(s->name, fn_of(p));
    }
    if (!cases.empty()) out += dispatch("help", join(group.path, "-") + "-help", cases);
    out += "}\n\n";
    return out;
}

std::string command_fn(const Node& n) {
    const CommandDef& c = *n.def;
    const std::string fn = fn_of(n.path);
    const std::string state = join(n.path, "-");
    std::string out = "(( $+functions[" + fn + "] )) ||\n" + fn + "() {\n";
    out += "    local curcontext=\"$curcontext\" state line\n";
    out += "    typeset -A opt_args\n";
    // `-s` lets single-letter options be stacked, `-S` ends option parsing at `--`, and `-C` is
    // needed for `->state` to set `$state`.
    out += "    _arguments -s -S -C";
    std::vector<std::string> specs;
    for (const ArgDef* a : options_of(c)) specs.push_back(option_spec(*a));
    for (const ArgDef* a : positionals_of(c)) specs.push_back(positional_spec(*a));
    if (!c.subcommands.empty()) {
        // The subcommand slot is required (`: :`) or optional (`:: :`) according to
        // `subcommand_required`.
        specs.push_back(std::string(c.subcommand_required ? "': :" : "':: :") + fn + "_commands'");
        specs.push_back("'*::: :->" + state + "'");
    }
    for (const std::string& s : specs) out += " \\\n        " + s;
    out += " && return 0\n";
    if (!c.subcommands.empty()) {
        std::vector<std::pair<std::string, std::string>> cases;
        // Dispatch covers every subcommand, hidden and automatic `help` included, because a typed
        // name should still complete even when it is not offered; each one has a function
        // generated either by `command_fn` or by `help_fn`.
        for (const CommandDef& s : c.subcommands) {
            std::vector<std::string> p = n.path;
            p.push_back(s.name);
            cases.emplace_back(s.name, fn_of(p));
        }
        out += dispatch(state, state + "-command", cases);
    }
    out += "}\n\n";
    return out;
}

}  // namespace

std::string zsh_completion(const CommandDef& root, std::string_view bin) {
    const std::string root_fn = "_" + std::string(bin);
    std::string out = "#compdef " + std::string(bin) + "\n\n";
    for (const Node& n : flatten(root, bin)) {
        const CommandDef& c = *n.def;
        // Automatic `help` nodes are skipped here because their function is produced by `help_fn`
        // from the parent's node.
        if (c.is_auto_help) continue;
        out += command_fn(n);
        if (c.subcommands.empty()) continue;
        const std::string title = join(n.path, " ") + " commands";
        out += describe_fn(fn_of(n.path) + "_commands", title, offered_subcommands(c));
        out += describe_fn(fn_of(n.path) + "_help_commands", title, help_targets(c));
        for (const CommandDef& s : c.subcommands)
            if (s.is_auto_help) out += help_fn(n);
    }
    // When the file runs as the autoloaded `_<bin>` function, it completes immediately; when it is
    // sourced instead, it registers that function with `compdef`.
    out += "if [ \"$funcstack[1]\" = \"" + root_fn + "\" ]; then\n";
    out += "    " + root_fn + " \"$@\"\nelse\n";
    out += "    compdef " + root_fn + " " + std::string(bin) + "\nfi\n";
    return out;
}

}  // namespace telmoro::cli
