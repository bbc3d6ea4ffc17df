// Help screens, usage lines and usage-error layout.
#include "cli/help.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "util/utf8.hpp"

namespace telmoro::cli {
namespace {

// Rows are laid out against this fixed width, not the real terminal. kNextLineIndent is the
// ten-space indent for help placed on its own line.
constexpr std::size_t kTermWidth = 100;
constexpr std::string_view kNextLineIndent = "          ";

bool is_positional(const ArgDef& a) {
    return a.kind == ArgKind::Positional;
}

// Required gives "<ID>" and optional gives "[ID]"; a repeatable argument adds "...", as in
// "[IDS]...".
std::string bracketed_value(const ArgDef& a, bool required) {
    std::string s = required ? "<" + a.value_name + ">" : "[" + a.value_name + "]";
    if (a.repeatable) s += "...";
    return s;
}

// Only values containing whitespace are quoted. Inside the quotes, each quote and backslash gets a
// backslash, so `a "b"` becomes `"a \"b\""`.
std::string quote_if_spaced(const std::string& v) {
    const bool spaced = std::any_of(
        v.begin(), v.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    if (!spaced) return v;
    std::string q = "\"";
    for (const char c : v) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

// The env part shows the variable's current value, or nothing after "=" when it is unset. Flags
// never show a default, and only boolean options list possible values. The parts are joined by
// single spaces.
std::string spec_values(const ArgDef& a, const EnvLookup& env) {
    std::vector<std::string> parts;
    if (a.env) parts.push_back("[env: " + *a.env + "=" + env(*a.env).value_or("") + "]");
    if (a.kind != ArgKind::Flag && a.default_value)
        parts.push_back("[default: " + quote_if_spaced(*a.default_value) + "]");
    if (a.kind == ArgKind::Option && a.type == ValueType::Bool)
        parts.emplace_back("[possible values: true, false]");
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += ' ';
        out += p;
    }
    return out;
}

struct Row {
    std::string spec;
    std::string help;  // help text and spec values joined
    // The display width of the help text plus the spec values, not counting the joining space.
    // write_rows compares it with the room left after the name column.
    std::size_t help_width = 0;
};

// Help beside the names, or, when one entry is too long for that, every help
// on a line of its own.
void write_rows(std::string& out, const std::vector<Row>& rows) {
    // Starting at 2 keeps the column at 6 or more, even for short or empty specs.
    std::size_t longest = 2;
    for (const auto& r : rows) longest = std::max(longest, util::display_width(r.spec));
    const std::size_t column = longest + 4;
    // Help moves to its own line only when the column is wider than 40% of the width and some
    // row's help overflows the rest. With a longest spec of 38 the column is 42, and any help
    // wider than 58 switches every row. With a column of 34, rows never switch.
    const bool next_line = std::any_of(rows.begin(), rows.end(), [&](const Row& r) {
        return kTermWidth >= column && column * 10 > kTermWidth * 4 &&
               r.help_width > kTermWidth - column;
    });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (i != 0) out += '\n';
        out += "  ";
        out += r.spec;
        if (next_line) {
            out += '\n';
            out += kNextLineIndent;
        } else {
            // Padding to longest + 2 starts every help text at the same column, two spaces after
            // the longest spec.
            out.append(longest + 2 - util::display_width(r.spec), ' ');
        }
        out += r.help;
    }
}

Row arg_row(const ArgDef& a, const EnvLookup& env) {
    Row r;
    if (is_positional(a)) {
        r.spec = arg_display(a);
    } else {
        // Long-only options get four spaces, the width of "-x, ", so the long names line up.
        r.spec = a.short_name ? std::string("-") + *a.short_name + ", " : "    ";
        r.spec += arg_display(a);
    }
    const std::string spec_vals = spec_values(a, env);
    r.help = a.help;
    r.help_width = util::display_width(a.help) + util::display_width(spec_vals);
    if (!spec_vals.empty()) {
        if (!r.help.empty()) r.help += ' ';
        r.help += spec_vals;
    }
    return r;
}

bool has_visible_subcommands(const CommandDef& cmd) {
    // Hidden and automatically added help subcommands do not count as visible.
    return std::any_of(cmd.subcommands.begin(), cmd.subcommands.end(),
                       [](const CommandDef& s) { return !s.hidden && !s.is_auto_help; });
}

bool needs_options_tag(const CommandDef& cmd) {
    return std::any_of(cmd.args.begin(), cmd.args.end(), [](const ArgDef& a) {
        // Positionals, builtin actions and required arguments never trigger "[OPTIONS]".
        return !is_positional(a) && a.builtin == BuiltinAction::None && !a.required;
    });
}

const ArgDef* find_arg(const CommandDef& cmd, const std::string& id) {
    for (const auto& a : cmd.args)
        if (a.id == id) return &a;
    return nullptr;
}

// Required arguments and those in `incls`: options first, then every
// positional in order, bracketed as required where it is required or used.
std::vector<std::string> usage_args(const CommandDef& cmd, const std::vector<std::string>& incls) {
    // Ids may repeat here. Option texts are deduplicated below, and positional slots are simply
    // overwritten.
    std::vector<std::string> ids;
    for (const auto& a : cmd.args)
        if (a.required) ids.push_back(a.id);
    ids.insert(ids.end(), incls.begin(), incls.end());

    std::vector<std::string> options;
    std::vector<const ArgDef*> positionals;
    for (const auto& a : cmd.args)
        if (is_positional(a)) positionals.push_back(&a);
    std::vector<std::optional<std::string>> pos_text(positionals.size());

    for (const auto& id : ids) {
        const ArgDef* a = find_arg(cmd, id);
        // Ids unknown to this command are skipped.
        if (a == nullptr) continue;
        if (is_positional(*a)) {
            const auto at =
                std::find(positionals.begin(), positionals.end(), a) - positionals.begin();
            pos_text[static_cast<std::size_t>(at)] = arg_display(*a, true);
        } else {
            std::string text = arg_display(*a, true);
            if (std::find(options.begin(), options.end(), text) == options.end())
                options.push_back(std::move(text));
        }
    }
    for (std::size_t i = 0; i < positionals.size(); ++i)
        if (!pos_text[i]) pos_text[i] = arg_display(*positionals[i], false);
    // Every slot has been filled by this point, so each optional holds a value. For example, a
    // required --title option, a required ID and an optional repeatable IDS give "--title
    // <TITLE>", "<ID>", "[IDS]...".
    for (auto& p : pos_text) options.push_back(std::move(*p));
    return options;
}

}  // namespace

EnvLookup process_env() {
    return [](const std::string& name) -> std::optional<std::string> {
        // An unset variable gives none; a variable that is set but empty gives an empty string.
        const char* v = std::getenv(name.c_str());
        if (v == nullptr) return std::nullopt;
        return std::string(v);
    };
}

std::string arg_display(const ArgDef& a, bool required) {
    // Flags never show a value, and options always show "<VALUE>" whatever `required` says; only
    // positionals use the bracket choice.
    switch (a.kind) {
        case ArgKind::Flag:
            return "--" + a.long_name;
        case ArgKind::Option:
            return "--" + a.long_name + " <" + a.value_name + ">";
        case ArgKind::Positional:
            break;
    }
    return bracketed_value(a, required);
}

std::string arg_display(const ArgDef& a) {
    return arg_display(a, a.required);
}

std::string help_usage(const CommandDef& cmd, std::string_view name) {
    std::string s(name);
    if (needs_options_tag(cmd)) s += " [OPTIONS]";
    for (const auto& part : usage_args(cmd, {})) s += " " + part;
    // Adds " <COMMAND>" when a subcommand is required and " [COMMAND]" otherwise. It adds nothing
    // when every subcommand is hidden or automatic help.
    if (has_visible_subcommands(cmd)) s += cmd.subcommand_required ? " <COMMAND>" : " [COMMAND]";
    return s;
}

std::string smart_usage(const CommandDef& cmd, std::string_view name,
                        const std::vector<std::string>& used) {
    std::string s(name);
    for (const auto& part : usage_args(cmd, used)) s += " " + part;
    // Unlike help_usage, this has no [OPTIONS] tag, and it adds "<COMMAND>" only when a subcommand
    // is required, without checking visibility.
    if (cmd.subcommand_required) s += " <COMMAND>";
    return s;
}

std::string render_help(const CommandDef& cmd, std::string_view name, const EnvLookup& env) {
    std::string out;
    if (!cmd.about.empty()) out += cmd.about + "\n\n";
    out += "Usage: " + help_usage(cmd, name);

    std::vector<Row> commands;
    for (const auto& sub : cmd.subcommands) {
        // Only hidden subcommands are left out here; automatic help entries are still listed.
        if (sub.hidden) continue;
        commands.push_back(Row{sub.name, sub.about, util::display_width(sub.about)});
    }
    std::vector<Row> positionals;
    std::vector<Row> options;
    for (const auto& a : cmd.args)
        (is_positional(a) ? positionals : options).push_back(arg_row(a, env));

    const auto section = [&](const char* heading, const std::vector<Row>& rows) {
        if (rows.empty()) return;
        out += "\n\n";
        out += heading;
        out += ":\n";
        write_rows(out, rows);
    };
    section("Commands", commands);
    section("Arguments", positionals);
    section("Options", options);
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    out += '\n';
    return out;
}

std::string format_usage_error(std::string_view message, const std::vector<std::string>& tips,
                               const std::string* usage) {
    std::string out = "error: ";
    out += message;
    // Tips follow after a blank line, each on its own line as "  tip: ".
    if (!tips.empty()) {
        out += '\n';
        for (const auto& tip : tips) out += "\n  tip: " + tip;
    }
    if (usage != nullptr) out += "\n\nUsage: " + *usage;
    out += "\n\nFor more information, try '--help'.\n";
    return out;
}

}  // namespace telmoro::cli
