// The bash completion script: tables generated from the tree, read by one
// fixed function that walks the words typed so far.
#include <string>

#include "cli/completion.hpp"
#include "cli/completion_tree.hpp"

namespace telmoro::cli {
namespace {

using namespace completion_detail;

// Wraps in single quotes for bash; each embedded quote becomes '\'' (close, escaped quote,
// reopen), e.g. it's gives 'it'\''s'.
std::string quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

// The case key of a command, e.g. path telmoro, dep, add gives telmoro__dep__add; the root's key
// must equal the quoted bin that replaces @KEY@ for the tables to match.
std::string key_of(const Node& n) {
    return join(n.path, "__");
}

// Continues after the inserted text, so a replacement that contains `from` is not rescanned.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

// The walk over the typed words. Words split at "=" by COMP_WORDBREAKS are
// joined again first, so "--enabled=tr" is one word however bash split it.
constexpr std::string_view kMain = R"(@F@() {
    local -a words=() specs=() pos=()
    local i w n join=0 split=0
    for ((i = 0; i <= COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        n=${#words[@]}
        if ((join)); then
            words[n-1]+=$w
            join=0
            continue
        fi
        if [[ $w == "=" && $n -gt 1 && ${words[n-1]} == --?* && ${words[n-1]} != *=* ]]; then
            words[n-1]+="="
            join=1
            split=1
            continue
        fi
        split=0
        words+=("$w")
    done
    n=${#words[@]}
    local cur=${words[n-1]}
    local cmd=@KEY@ help=0 dd=0 npos=0 vopt= seen=" " REPLY= names= helpname=
    for ((i = 1; i < n - 1; i++)); do
        w=${words[i]}
        if [[ -n $vopt ]]; then
            vopt=
            continue
        fi
        if ((!dd)) && [[ $w == -?* ]]; then
            if [[ $w == -- ]]; then
                dd=1
            else
                @F@_mark "$w"
            fi
            continue
        fi
        @F@_child "$cmd" "$w"
        if [[ $REPLY == @help ]]; then
            help=1
        elif [[ -n $REPLY ]]; then
            cmd=$REPLY
            seen=" "
            npos=0
            dd=0
        else
            npos=$((npos + 1))
        fi
    done

    COMPREPLY=()
    if [[ -n $vopt ]]; then
        @F@_value "$cmd" "$vopt" "$cur" ""
        return 0
    fi
    if ((!dd)) && [[ $cur == --?*=* ]]; then
        local prefix="${cur%%=*}="
        ((split)) && prefix=
        @F@_value "$cmd" "${cur%%=*}" "${cur#*=}" "$prefix"
        return 0
    fi
    @F@_names "$cmd"
    if ((help)); then
        @F@_add_words "$names" "$cur"
        return 0
    fi
    if ((!dd)) && [[ $cur == -* ]]; then
        @F@_unused
        @F@_add_words "$REPLY" "$cur"
        return 0
    fi
    if [[ -n $names$helpname ]]; then
        @F@_add_words "$names $helpname" "$cur"
        return 0
    fi
    @F@_positionals "$cmd"
    local kind=-
    if ((npos < ${#pos[@]})); then
        kind=${pos[npos]}
    elif ((${#pos[@]})) && [[ ${pos[${#pos[@]}-1]} == *+ ]]; then
        kind=${pos[${#pos[@]}-1]}
    fi
    case ${kind%+} in
        f) @F@_add_files -f "$cur" ;;
        d) @F@_add_files -d "$cur" ;;
        *)
            if ((!dd)) && [[ -z $cur ]]; then
                @F@_unused
                @F@_add_words "$REPLY" ""
            fi
            ;;
    esac
    return 0
}

# Records an option word of the current command as used; sets vopt when the
# option's value is the next word.
@F@_mark() {
    local w=$1 s name k
    @F@_specs "$cmd"
    if [[ $w == --* ]]; then
        name=${w%%=*}
        for s in "${specs[@]}"; do
            if [[ " ${s:3} " == *" $name "* ]]; then
                seen+="${s:3} "
                [[ ${s:1:1} == v && $w != *=* ]] && vopt=$name
                return
            fi
        done
        return
    fi
    # A cluster of short letters; a letter that takes a value ends it.
    for ((k = 1; k < ${#w}; k++)); do
        name=-${w:k:1}
        for s in "${specs[@]}"; do
            if [[ " ${s:3} " == *" $name "* ]]; then
                seen+="${s:3} "
                if [[ ${s:1:1} == v ]]; then
                    ((k == ${#w} - 1)) && vopt=$name
                    return
                fi
                continue 2
            fi
        done
        return
    done
}

# The options of the current command that may still be given.
@F@_unused() {
    local s sp out=
    @F@_specs "$cmd"
    for s in "${specs[@]}"; do
        if [[ ${s:0:1} == o ]]; then
            for sp in ${s:3}; do
                [[ $seen == *" $sp "* ]] && continue 2
            done
        fi
        out+=" ${s:3}"
    done
    REPLY=$out
}

@F@_add_words() {
    local c
    for c in $(compgen -W "$1" -- "$2"); do
        COMPREPLY+=("${3-}$c")
    done
}

@F@_add_files() {
    local c
    compopt -o filenames 2>/dev/null
    while IFS= read -r c; do
        COMPREPLY+=("${3-}$c")
    done < <(compgen "$1" -- "$2")
}

# Completes the value of option $2 of command $1 from the partial value $3;
# candidates get the prefix $4.
@F@_value() {
    local kind=
    case "$1 $2" in
@VALUES@    esac
    case $kind in
        w:*) @F@_add_words "${kind#w:}" "$3" "$4" ;;
        f) @F@_add_files -f "$3" "$4" ;;
        d) @F@_add_files -d "$3" "$4" ;;
    esac
}

# The command that word $2 names below command $1; "@help" for a group's
# automatic help.
@F@_child() {
    case "$1 $2" in
@CHILDREN@        *) REPLY= ;;
    esac
}

# The subcommands offered below a command, and its help subcommand.
@F@_names() {
    case $1 in
@NAMES@        *) names= helpname= ;;
    esac
}

# One entry per option: "o" once or "r" repeatable, "f" flag or "v" takes a
# value, a blank, then its spellings.
@F@_specs() {
    case $1 in
@SPECS@        *) specs=() ;;
    esac
}

# One entry per positional: "f" file, "d" directory, "-" other; "+" marks
# one that takes all remaining values.
@F@_positionals() {
    case $1 in
@POSITIONALS@        *) pos=() ;;
    esac
}

complete -F @F@ @BIN@
)";

}  // namespace

// Builds five case tables with one row per command and splices them into kMain; the script's
// functions look the current command up by key.
std::string bash_completion(const CommandDef& root, std::string_view bin) {
    const std::vector<Node> nodes = flatten(root, bin);
    std::string values, children, names, specs, positionals;

    for (const Node& n : nodes) {
        const CommandDef& c = *n.def;
        // Automatic help nodes get no rows of their own; their parent's child row maps them to
        // "@help".
        if (c.is_auto_help) continue;
        const std::string key = key_of(n);

        for (const CommandDef& sub : c.subcommands) {
            // E.g. key telmoro and child dep give the row 'telmoro dep') REPLY='telmoro__dep'.
            std::string target = sub.is_auto_help ? "@help" : key + "__" + sub.name;
            children +=
                "        " + quote(key + " " + sub.name) + ") REPLY=" + quote(target) + " ;;\n";
        }

        // Only commands with subcommands get a names row; the others fall to the default that
        // empties names and helpname, so completion goes on to options and positionals.
        if (!c.subcommands.empty()) {
            std::vector<std::string> listed, help;
            // Only what offered_subcommands returns is listed; the automatic help goes into
            // helpname apart from the others.
            for (const CommandDef* sub : offered_subcommands(c))
                (sub->is_auto_help ? help : listed).push_back(sub->name);
            names += "        " + quote(key) + ") names=" + quote(join(listed, " ")) +
                     " helpname=" + quote(join(help, " ")) + " ;;\n";
        }

        std::vector<std::string> entries;
        for (const ArgDef* a : options_of(c)) {
            // The entry layout that @F@_specs, @F@_mark and @F@_unused read by position: o or r,
            // then f or v, a blank, then the spellings, e.g. 'rv --label'.
            std::string entry = a->repeatable ? "r" : "o";
            entry += takes_value(*a) ? "v " : "f ";
            entry += join(spellings(*a), " ");
            entries.push_back(quote(entry));

            std::string kind;
            // Bool options complete to true or false, path options to files or directories; any
            // other option gets no values row and completes nothing.
            if (is_bool_value(*a))
                kind = "w:true false";
            else if (is_path(*a))
                kind = wants_directory(*a) ? "d" : "f";
            if (kind.empty()) continue;
            std::vector<std::string> patterns;
            // One pattern per spelling, so long and short forms select the same kind.
            for (const std::string& s : spellings(*a)) patterns.push_back(quote(key + " " + s));
            values += "        " + join(patterns, "|") + ") kind=" + quote(kind) + " ;;\n";
        }
        // A command without options gets no row; the default empties specs.
        if (!entries.empty())
            specs += "        " + quote(key) + ") specs=(" + join(entries, " ") + ") ;;\n";

        std::vector<std::string> pos;
        bool any_path = false;
        for (const ArgDef* a : positionals_of(c)) {
            // f file, d directory, - other; "+" marks a repeatable positional, which the walk
            // reuses for every later word.
            std::string k = is_path(*a) ? (wants_directory(*a) ? "d" : "f") : "-";
            any_path = any_path || k != "-";
            if (a->repeatable) k += "+";
            pos.push_back(k);
        }
        // Emitted only when some positional is a path; otherwise the default empty pos gives kind
        // "-", which offers unused options when the current word is empty.
        if (any_path)
            positionals += "        " + quote(key) + ") pos=(" + join(pos, " ") + ") ;;\n";
    }

    std::string out = "# bash completion for " + std::string(bin) + "\n\n";
    std::string body(kMain);
    replace_all(body, "@VALUES@", values);
    replace_all(body, "@CHILDREN@", children);
    replace_all(body, "@NAMES@", names);
    replace_all(body, "@SPECS@", specs);
    replace_all(body, "@POSITIONALS@", positionals);
    // The walk starts at the root, whose key is the quoted bin.
    replace_all(body, "@KEY@", quote(std::string(bin)));
    // Every function name gets the prefix "_" plus bin, e.g. _telmoro and _telmoro_mark.
    replace_all(body, "@F@", "_" + std::string(bin));
    // The complete line binds the main function to the program name.
    replace_all(body, "@BIN@", std::string(bin));
    return out + body;
}

}  // namespace telmoro::cli
