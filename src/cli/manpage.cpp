/*
 * Renders roff manual pages, section 1 by default, from a CommandDef tree and writes them to disk.
 * render_manpage builds one page as a string: a .TH header from ManpageMeta, then NAME, SYNOPSIS,
 * DESCRIPTION, OPTIONS, SUBCOMMANDS and VERSION sections, each added only when the command has
 * content for it. User text goes through roff_escape first and is then broken into input lines by
 * text_lines, so the line breaker sees escaped blanks. generate_manpage_recursive writes the page
 * of a command, then those of its visible subcommands, naming each file by joining the command
 * path with hyphens.
 */
#include "cli/manpage.hpp"

#include <cstdio>

#include "cli/completion_tree.hpp"
#include "util/atomic_file.hpp"
#include "util/utf8.hpp"

namespace telmoro::cli {
namespace {

using completion_detail::join;

// Escapes its argument itself and switches back to roman afterwards, so the result must not be
// passed through roff_escape again.
std::string bold(std::string_view s) {
    return "\\fB" + roff_escape(s) + "\\fR";
}
std::string italic(std::string_view s) {
    return "\\fI" + roff_escape(s) + "\\fR";
}

// A macro argument in double quotes; a quote inside is written twice.
std::string macro_arg(std::string_view s) {
    std::string out = "\"";
    for (char c : roff_escape(s)) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Roff text broken into input lines of at most 80 bytes (output is filled
// anyway), never at an escaped blank; a line that would begin with a
// control character is guarded.
std::string text_lines(std::string_view escaped) {
    constexpr std::size_t kWidth = 80;
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == ' ' && !(i > 0 && escaped[i - 1] == '\\')) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));

    std::string out, line;
    auto flush = [&] {
        if (line.empty()) return;
        // A wrap can put a "." or "'" at the start of a later line, where roff_escape's own guard
        // does not reach; "\&" is zero width, so the printed text is unchanged.
        if (line[0] == '.' || line[0] == '\'') line.insert(0, "\\&");
        out += line + "\n";
        line.clear();
    };
    for (const std::string& w : words) {
        // A line of 75 bytes and a 5-byte word need 75 + 1 + 5 = 81 > 80 bytes, so the line is
        // flushed first; a single word longer than 80 bytes still goes out whole on its own line.
        if (!line.empty() && line.size() + 1 + w.size() > kWidth) flush();
        if (!line.empty()) line += ' ';
        line += w;
    }
    flush();
    return out;
}

std::string option_names(const ArgDef& a) {
    std::vector<std::string> parts;
    if (a.short_name) parts.push_back(bold(std::string("-") + *a.short_name));
    if (!a.long_name.empty()) parts.push_back(bold("--" + a.long_name));
    return join(parts, ", ");
}

// One synopsis item; "\ " keeps an item on one line when the text is filled.
std::string synopsis_item(const ArgDef& a) {
    std::string item;
    if (a.kind == ArgKind::Positional) {
        // A required repeatable positional is bracketed too: FILE gives "[FILE]...".
        item = a.required && !a.repeatable ? "<" + italic(a.value_name) + ">"
                                           : "[" + italic(a.value_name) + "]";
        // The "\&" after the dots keeps roff from taking the final period as the end of a
        // sentence.
        return a.repeatable ? item + "...\\&" : item;
    }
    std::vector<std::string> names;
    if (a.short_name) names.push_back(bold(std::string("-") + *a.short_name));
    if (!a.long_name.empty()) names.push_back(bold("--" + a.long_name));
    item = join(names, "|");
    if (a.kind == ArgKind::Option) item += "\\ " + italic(a.value_name);
    if (!a.required) item = "[" + item + "]";
    return a.repeatable ? item + "...\\&" : item;
}

// Emits one tagged paragraph: positionals show only <value>, options show their names and <value>,
// flags show only their names, and the help text follows.
void render_arg(std::string& out, const ArgDef& a) {
    out += ".TP\n";
    if (a.kind == ArgKind::Positional)
        out += "<" + italic(a.value_name) + ">\n";
    else if (a.kind == ArgKind::Option)
        out += option_names(a) + " <" + italic(a.value_name) + ">\n";
    else
        out += option_names(a) + "\n";
    out += text_lines(roff_escape(a.help));
    if (a.default_value) {
        // An empty default is shown as "" so the bracket is not left blank.
        const std::string shown = a.default_value->empty() ? "\"\"" : *a.default_value;
        out += ".br\n" + text_lines(roff_escape("[default: " + shown + "]"));
    }
    if (a.kind == ArgKind::Option && a.type == ValueType::Bool)
        out += ".br\n" + text_lines(roff_escape("[possible values: true, false]"));
    // This sentence is not passed through roff_escape: bold already escapes the variable name, and
    // the fixed words hold no backslash, hyphen or non-ASCII byte.
    if (a.env)
        out += ".br\n" + text_lines("May also be specified with the " + bold(*a.env) +
                                    " environment variable.");
}

Status write_page(const std::filesystem::path& path, std::string_view bytes) {
    return util::write_file_atomic(path, bytes, 0644);
}

}  // namespace

// ASCII bytes are handled one at a time: a backslash becomes "\e", which prints a backslash, and
// "-" becomes "\-", a literal minus. Any other byte sequence is decoded to one code point and
// written as "\[uXXXX]" with at least four hex digits, e.g. U+00E9 gives "\[u00E9]".
std::string roff_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\\')
                out += "\\e";
            else if (c == '-')
                out += "\\-";
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // decode_at advances i past the whole sequence, which is what moves this loop forward on
        // non-ASCII input.
        const char32_t cp = util::decode_at(text, i);
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\[u%04X]", static_cast<unsigned>(cp));
        out += buf;
    }
    // Only the very start is guarded here; text_lines guards the starts of the lines it breaks.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string render_manpage(const CommandDef& cmd, const std::vector<std::string>& names,
                           const ManpageMeta& meta) {
    // The five header fields are quoted, so blanks or empty values inside them stay single
    // arguments.
    std::string out = ".TH " + macro_arg(meta.title) + " " + macro_arg(meta.section) + " " +
                      macro_arg(meta.date) + " " + macro_arg(meta.source) + " " +
                      macro_arg(meta.manual) + "\n";

    std::string name = roff_escape(join(names, "-"));
    // The " \- " form separates the command name from its one-line description in the NAME
    // section.
    if (!cmd.about.empty()) name += " \\- " + roff_escape(cmd.about);
    out += ".SH NAME\n" + text_lines(name);

    // True when any subcommand is neither hidden nor the automatic help; the same test selects the
    // children that generate_manpage_recursive writes pages for, so the SUBCOMMANDS entries and
    // the written files agree.
    bool has_pages = false;
    for (const CommandDef& s : cmd.subcommands)
        has_pages = has_pages || (!s.hidden && !s.is_auto_help);
    // Each item unbroken and unhyphenated, the lines ragged.
    std::string synopsis = bold(join(names, " "));
    for (const ArgDef& a : cmd.args) synopsis += " \\%" + synopsis_item(a);
    if (has_pages)
        synopsis += cmd.subcommand_required ? " <" + italic("subcommand") + ">"
                                            : " [" + italic("subcommand") + "]";
    // ".nh" turns hyphenation off and ".ad l" sets left-aligned ragged lines for the synopsis;
    // ".ad" and ".hy" afterwards restore adjustment and hyphenation for the rest of the page.
    out += ".SH SYNOPSIS\n.nh\n.ad l\n" + text_lines(synopsis) + ".ad\n.hy\n";

    if (!cmd.about.empty()) out += ".SH DESCRIPTION\n" + text_lines(roff_escape(cmd.about));

    if (!cmd.args.empty()) {
        out += ".SH OPTIONS\n";
        for (const ArgDef& a : cmd.args) render_arg(out, a);
    }

    if (has_pages) {
        out += ".SH SUBCOMMANDS\n";
        for (const CommandDef& s : cmd.subcommands) {
            if (s.hidden || s.is_auto_help) continue;
            std::vector<std::string> sub_names = names;
            sub_names.push_back(s.name);
            out +=
                ".TP\n" + bold(join(sub_names, "-")) + "(1)\n" + text_lines(roff_escape(s.about));
        }
    }

    if (cmd.version) out += ".SH VERSION\n" + text_lines(roff_escape(*cmd.version));
    return out;
}

Status generate_manpage_recursive(const CommandDef& cmd, const std::filesystem::path& dir,
                                  const std::vector<std::string>& parents) {
    std::vector<std::string> names = parents;
    names.push_back(cmd.name);

    ManpageMeta meta;
    meta.title = cmd.name;
    // With no version the source is the name followed by one blank.
    meta.source = cmd.name + " " + cmd.version.value_or("");
    // This command's page is written before any descendant's page, so a failure here means no
    // subcommand pages are written.
    TELMORO_TRY(write_page(dir / (join(names, "-") + ".1"), render_manpage(cmd, names, meta)));

    for (const CommandDef& sub : cmd.subcommands) {
        // `help` is the parser's, not a command of the tree: no page.
        if (sub.hidden || sub.is_auto_help) continue;
        // Depth first: one child's page and all of its descendants' pages are written before the
        // next sibling's.
        TELMORO_TRY(generate_manpage_recursive(sub, dir, names));
    }
    return {};
}

}  // namespace telmoro::cli
