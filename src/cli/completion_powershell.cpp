// The PowerShell completion script: tables of the tree, read by one native
// argument completer.
#include <string>

#include "cli/completion.hpp"
#include "cli/completion_tree.hpp"

namespace telmoro::cli {
namespace {

using namespace completion_detail;

// Wraps the text in PowerShell single quotes, where the only escape is doubling the quote: `it's`
// becomes `'it''s'`.
std::string quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

// The completer reads these kinds: `bool` gets true/false values; `dir`, `file` and non-text
// positionals are left to PowerShell's own completion; `text` is completed only as option names.
std::string kind_of(const ArgDef& a) {
    if (is_bool_value(a)) return "bool";
    if (is_path(a)) return wants_directory(a) ? "dir" : "file";
    return "text";
}

// The completer collects the words before the cursor, leaving out the word being typed. It walks
// them from the path `@BIN@`: an option marks its last spelling used and may swallow the next word
// as its value, `help` turns on help mode, and a known subcommand moves the path and resets the
// used options, the positional count and `--`. It then offers true/false for a pending bool value,
// then subcommand names, and otherwise the unused options matching the typed prefix.
constexpr std::string_view kCompleter = R"(
    $words = @()
    foreach ($element in $commandAst.CommandElements) {
        if ($element.Extent.StartOffset -ge $cursorPosition) { break }
        if ($wordToComplete -and $element.Extent.EndOffset -ge $cursorPosition) { break }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $words += $element.Value
        } else {
            $words += $element.Extent.Text
        }
    }

    # Walk the typed words: subcommands move down the tree, options of the
    # current command are remembered, an option's value is skipped.
    $path = @BIN@
    $help = $false
    $expect = $null
    $used = @{}
    $npos = 0
    $dd = $false
    for ($i = 1; $i -lt $words.Count; $i++) {
        $w = [string]$words[$i]
        if ($expect) { $expect = $null; continue }
        if (-not $dd -and $w -ceq '--') { $dd = $true; continue }
        if (-not $dd -and $w.Length -gt 1 -and $w.StartsWith('-')) {
            $name = $w.Split('=', 2)[0]
            foreach ($o in $options[$path]) {
                if ($o.Names -ccontains $name) {
                    $used[$o.Names[-1]] = $true
                    if ($o.Value -and -not $w.Contains('=')) { $expect = $o }
                }
            }
            continue
        }
        $next = "$path $w"
        if ($helpCommands -ccontains $next) {
            $help = $true
        } elseif ($paths -ccontains $next) {
            $path = $next
            $used = @{}
            $npos = 0
            $dd = $false
        } else {
            $npos++
        }
    }

    $type = [System.Management.Automation.CompletionResultType]
    $current = [string]$wordToComplete
    $prefix = ''
    $value = $expect
    if (-not $value -and -not $dd -and $current.StartsWith('--') -and $current.Contains('=')) {
        $name, $current = $current.Split('=', 2)
        $prefix = "$name="
        foreach ($o in $options[$path]) { if ($o.Names -ccontains $name) { $value = $o } }
        if (-not $value) { return }
    }
    if ($value) {
        # Paths and free texts fall back to PowerShell's own completion.
        if ($value.Kind -ceq 'bool') {
            foreach ($v in 'true', 'false') {
                if ($v.StartsWith($current)) {
                    [System.Management.Automation.CompletionResult]::new("$prefix$v", $v, $type::ParameterValue, $v)
                }
            }
        }
        return
    }

    $offerNames = $help -or ($commands.ContainsKey($path) -and -not $current.StartsWith('-'))
    if ($offerNames) {
        foreach ($c in $commands[$path]) {
            if ($help -and $c.Help) { continue }
            if ($c.Name.StartsWith($current)) {
                [System.Management.Automation.CompletionResult]::new($c.Name, $c.Name, $type::ParameterValue, $c.About)
            }
        }
        return
    }
    if (-not $dd -and -not $current.StartsWith('-')) {
        $kinds = @()
        if ($positionals.ContainsKey($path)) { $kinds = @($positionals[$path]) }
        $kind = $null
        if ($npos -lt $kinds.Count) {
            $kind = $kinds[$npos]
        } elseif ($kinds.Count -and $kinds[-1].EndsWith('+')) {
            $kind = $kinds[-1]
        }
        if ($kind -and $kind.TrimEnd('+') -cne 'text') { return }
        if ($current) { return }
    }
    if ($dd) { return }
    foreach ($o in $options[$path]) {
        if (-not $o.Repeat -and $used.ContainsKey($o.Names[-1])) { continue }
        foreach ($n in $o.Names) {
            if ($n.StartsWith($current)) {
                [System.Management.Automation.CompletionResult]::new($n, $n, $type::ParameterName, $o.About)
            }
        }
    }
}
)";

}  // namespace

// Every table is keyed by the quoted command path, and `$path` in the completer builds the same
// strings by appending typed words to the quoted program name.
std::string powershell_completion(const CommandDef& root, std::string_view bin) {
    const std::vector<Node> nodes = flatten(root, bin);
    std::vector<std::string> paths, help_paths;
    std::string commands, options, positionals;

    for (const Node& n : nodes) {
        const CommandDef& c = *n.def;
        const std::string path = join(n.path, " ");
        if (c.is_auto_help) {
            // Quoted here because the entries are joined straight into the `@( ... )` array
            // literals below.
            help_paths.push_back(quote(path));
            continue;
        }
        paths.push_back(quote(path));

        if (!c.subcommands.empty()) {
            commands += "        " + quote(path) + " = @(\n";
            for (const CommandDef* s : offered_subcommands(c))
                commands += "            @{ Name = " + quote(s->name) +
                            "; About = " + quote(s->about.empty() ? s->name : s->about) +
                            "; Help = " + (s->is_auto_help ? "$true" : "$false") + " }\n";
            commands += "        )\n";
        }

        const std::vector<const ArgDef*> opts = options_of(c);
        if (!opts.empty()) {
            options += "        " + quote(path) + " = @(\n";
            for (const ArgDef* a : opts) {
                std::vector<std::string> names;
                for (const std::string& s : spellings(*a)) names.push_back(quote(s));
                // Spellings come short first, then long. The completer tracks use by `Names[-1]`,
                // so `-p` and `--priority` count as the same option.
                options += "            @{ Names = @(" + join(names, ", ") +
                           "); Value = " + (takes_value(*a) ? "$true" : "$false") +
                           "; Repeat = " + (a->repeatable ? "$true" : "$false") +
                           "; Kind = " + quote(takes_value(*a) ? kind_of(*a) : "flag") +
                           "; About = " + quote(a->help.empty() ? names.back() : a->help) + " }\n";
            }
            options += "        )\n";
        }

        std::vector<std::string> kinds;
        for (const ArgDef* a : positionals_of(c))
            kinds.push_back(quote(kind_of(*a) + (a->repeatable ? "+" : "")));
        if (!kinds.empty())
            positionals += "        " + quote(path) + " = @(" + join(kinds, ", ") + ")\n";
    }

    // The program name is quoted once and used both as `-CommandName` and in place of `@BIN@`, so
    // the completer's starting path matches table keys such as `'telmoro admin'`.
    const std::string b = quote(bin);
    std::string out = "# PowerShell completion for " + std::string(bin) + "\n\n";
    out += "Register-ArgumentCompleter -Native -CommandName " + b + " -ScriptBlock {\n";
    out += "    param($wordToComplete, $commandAst, $cursorPosition)\n\n";
    out += "    # Every command path of the tree, and the groups' automatic help.\n";
    out += "    $paths = @(\n        " + join(paths, ",\n        ") + "\n    )\n";
    out += "    $helpCommands = @(\n        " + join(help_paths, ",\n        ") + "\n    )\n";
    out += "    # Subcommands offered below each group.\n";
    out += "    $commands = @{\n" + commands + "    }\n";
    out += "    # Options of each command: spellings, whether a value follows, its kind.\n";
    out += "    $options = @{\n" + options + "    }\n";
    out += "    # Positional arguments of each command, in order; '+' takes the rest.\n";
    out += "    $positionals = @{\n" + positionals + "    }\n";
    std::string body(kCompleter);
    for (std::size_t pos = 0; (pos = body.find("@BIN@", pos)) != std::string::npos;)
        body.replace(pos, 5, b);
    return out + body;
}

}  // namespace telmoro::cli
