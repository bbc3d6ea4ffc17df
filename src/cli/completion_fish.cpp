// The fish completion script: `complete` lines guarded by the command path
// that a small function reads off the command line.
#include <string>

#include "cli/completion.hpp"
#include "cli/completion_tree.hpp"

namespace telmoro::cli {
namespace {

using namespace completion_detail;

// Wraps the text in fish single quotes, putting a backslash before each backslash and single
// quote, because those are the only two characters fish treats specially inside them; `it's`
// becomes `'it\'s'`.
std::string quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    out += '\'';
    return out;
}

// The path of the command being typed ("telmoro admin repos"), or
// "help:<path>" after a group's `help`; options of that command seen so far
// are left in __@F@_args.
constexpr std::string_view kFunctions = R"(function __@F@_path
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l path @BIN@
    set -l help 0
    set -l skip 0
    set -l dd 0
    set -g __@F@_args
    for tok in $tokens
        if test $skip -eq 1
            set skip 0
            continue
        end
        if test $dd -eq 0; and string match -q -- '-?*' $tok
            if test $tok = --
                set dd 1
            else
                set -a __@F@_args $tok
                if contains -- "$path $tok" $__@F@_value_options
                    set skip 1
                end
            end
            continue
        end
        if contains -- "$path $tok" $__@F@_help_commands
            set help 1
        else if contains -- "$path $tok" $__@F@_commands
            set path "$path $tok"
            set -g __@F@_args
            set dd 0
        end
    end
    # An option still waiting for its value is being completed, not repeated.
    if test $skip -eq 1
        set -e __@F@_args[-1]
    end
    if test $help -eq 1
        echo "help:$path"
    else
        echo $path
    end
end

function __@F@_at
    contains -- (__@F@_path) $argv
end

# True when none of the given spellings was used on the current command.
function __@F@_unused
    for tok in $__@F@_args
        set -l name (string split -m 1 -- = $tok)[1]
        if contains -- $name $argv
            return 1
        end
    end
    return 0
end

)";

// Searching resumes just past the inserted text, so a replacement that itself contains `from` is
// not scanned again; the callers pass the non-empty markers `@F@` and `@BIN@`.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

// Builds `set -g name` with each item quoted on its own continuation line; with no items the line
// is just `set -g name`, which leaves an empty global list that `contains` never matches.
std::string list_var(const std::string& name, const std::vector<std::string>& items) {
    std::string out = "set -g " + name;
    for (const std::string& i : items) out += " \\\n    " + quote(i);
    return out + "\n";
}

}  // namespace

// A single pass over the flattened tree fills three lists and the `complete` lines. The lists are
// written before the functions that read them. The catch-all `complete -c <bin> -f` turns off file
// completion, so only the `-F` and `-r` lines below offer files.
std::string fish_completion(const CommandDef& root, std::string_view bin) {
    const std::string b(bin);
    const std::vector<Node> nodes = flatten(root, bin);
    std::vector<std::string> commands, help_commands, value_options;
    std::string lines;

    for (const Node& n : nodes) {
        const CommandDef& c = *n.def;
        const std::string path = join(n.path, " ");
        // Automatic `help` nodes get no `complete` lines of their own; once one of them is typed,
        // `__<bin>_path` answers `help:<path>` instead of moving into it.
        if (c.is_auto_help) {
            help_commands.push_back(path);
            continue;
        }
        commands.push_back(path);

        // The condition holds only while `__<bin>_path` prints exactly this path, for example
        // `__telmoro_at 'telmoro admin'`.
        const std::string at = "__" + b + "_at " + quote(path);
        if (!c.subcommands.empty()) {
            // The condition also holds after the group's `help`, so `telmoro admin help <TAB>`
            // still lists the group's commands.
            const std::string both = at + " " + quote("help:" + path);
            for (const CommandDef* s : offered_subcommands(c)) {
                // `help` itself is offered only at the plain path, so it is not suggested again
                // after `help`.
                const std::string& cond = s->is_auto_help ? at : both;
                lines += "complete -c " + b + " -n " + quote(cond) + " -f -a " + quote(s->name) +
                         " -d " + quote(s->about) + "\n";
            }
        }

        for (const ArgDef* a : options_of(c)) {
            std::string cond = at;
            const std::vector<std::string> names = spellings(*a);
            // A non-repeatable option stops being offered once any of its spellings appears among
            // the current command's words; `__<bin>_unused` drops any `=value` before comparing.
            if (!a->repeatable) cond += "; and __" + b + "_unused " + join(names, " ");
            std::string line = "complete -c " + b + " -n " + quote(cond);
            if (a->short_name) line += " -s " + std::string(1, *a->short_name);
            if (!a->long_name.empty()) line += " -l " + a->long_name;
            if (takes_value(*a)) {
                // Each spelling is recorded as `<path> <spelling>`, for example `telmoro admin
                // -p`. This lets the path function skip the word that follows it as a value rather
                // than read it as a subcommand.
                for (const std::string& s : names) value_options.push_back(path + " " + s);
                // `-x` asks for a value and suppresses files. `-r -F` asks for a value and offers
                // files despite the global `-f`.
                if (is_bool_value(*a))
                    line += " -x -a " + quote("true false");
                else if (wants_directory(*a))
                    line += " -x -a " + quote("(__fish_complete_directories (commandline -ct))");
                else if (is_path(*a))
                    line += " -r -F";
                else
                    line += " -x";
            }
            lines += line + " -d " + quote(a->help) + "\n";
        }

        for (const ArgDef* a : positionals_of(c)) {
            // Only path positionals get a line; every other positional is left to the global `-f`,
            // which offers nothing.
            if (!is_path(*a)) continue;
            lines += "complete -c " + b + " -n " + quote(at);
            lines += wants_directory(*a)
                         ? " -x -a " + quote("(__fish_complete_directories (commandline -ct))")
                         : std::string(" -F");
            lines += "\n";
        }
    }

    std::string out = "# fish completion for " + b + "\n\n";
    out += list_var("__" + b + "_commands", commands);
    out += list_var("__" + b + "_help_commands", help_commands);
    out += list_var("__" + b + "_value_options", value_options);
    out += "\n";
    // `@F@` names the functions and globals, and `@BIN@` gives the path its first word, so both
    // become the program name.
    std::string fns(kFunctions);
    replace_all(fns, "@F@", b);
    replace_all(fns, "@BIN@", b);
    out += fns;
    out += "complete -c " + b + " -f\n";
    out += lines;
    return out;
}

}  // namespace telmoro::cli
