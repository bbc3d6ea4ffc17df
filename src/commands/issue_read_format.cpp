// The long, short and pretty JSON forms of one issue.
#include "commands/issue_read_format.hpp"

#include <fmt/format.h>

#include "issues/display.hpp"
#include "issues/issue_json.hpp"
#include "util/utf8.hpp"

namespace telmoro::issues::commands {

namespace {

// Two spaces per level, so level 2 gives four spaces.
void indent(std::string& out, int level) {
    out.append(static_cast<std::size_t>(2 * level), ' ');
}

// An empty list prints inline as "[]". Otherwise each item sits on its own line at level+1 and the
// closing bracket at `level`. For example, ["a"] at level 1 gives "[\n    \"a\"\n  ]".
void pretty_strings(std::string& out, const std::vector<std::string>& items, int level) {
    if (items.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        indent(out, level + 1);
        append_json_string(out, items[i]);
        out += i + 1 < items.size() ? ",\n" : "\n";
    }
    indent(out, level);
    out += ']';
}

// Members of one object, each on its own line.
class PrettyObject {
  public:
    // The brace opens at construction. Each key is preceded by a line break, with a comma after
    // the first one, and close() adds the matching brace, so every member must be written between
    // the two.
    PrettyObject(std::string& out, int level) : out_(out), level_(level) { out_ += '{'; }

    // Returns the buffer so the caller appends the value straight after the colon; that value must
    // be complete before the next key() call, or it lands behind the wrong key.
    std::string& key(std::string_view name) {
        out_ += first_ ? "\n" : ",\n";
        first_ = false;
        indent(out_, level_ + 1);
        append_json_string(out_, name);
        out_ += ": ";
        return out_;
    }
    void text(std::string_view name, std::string_view value) {
        append_json_string(key(name), value);
    }
    void strings(std::string_view name, const std::vector<std::string>& values) {
        pretty_strings(key(name), values, level_ + 1);
    }
    // With no members written the object closes as "{}" on the same line; otherwise the brace goes
    // on a new line at the object's own level.
    void close() {
        if (!first_) {
            out_ += '\n';
            indent(out_, level_);
        }
        out_ += '}';
    }

  private:
    std::string& out_;
    int level_;
    // True until the first key; it picks the separator in key() and the closing layout in close().
    bool first_ = true;
};

// Keys come in this fixed order, not sorted like json_object's output.
void pretty_comment(std::string& out, const Comment& comment, int level) {
    PrettyObject object(out, level);
    object.text("id", comment.id);
    object.text("issue_id", comment.issue_id);
    object.text("author", comment.author);
    object.text("text", comment.text);
    object.text("created_at", comment.created_at);
    object.close();
}

// Each comment object starts at level+1, so its members sit at level+2; an empty list prints as
// "[]".
void pretty_comments(std::string& out, const std::vector<Comment>& comments, int level) {
    if (comments.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < comments.size(); ++i) {
        indent(out, level + 1);
        pretty_comment(out, comments[i], level + 1);
        out += i + 1 < comments.size() ? ",\n" : "\n";
    }
    indent(out, level);
    out += ']';
}

std::string_view type_text(const Issue& issue) {
    // An empty stored type shows as "task" in both the short and the long form.
    return issue.issue_type.empty() ? std::string_view("task") : std::string_view(issue.issue_type);
}

bool is_fence(std::string_view line) {
    // Leading whitespace is ignored, so an indented ``` line also counts as a fence.
    return util::trim_start(line).starts_with("```");
}

void indented_lines(std::string& out, std::string_view text, std::string_view indentation,
                    bool skip_fences) {
    // Empty text yields no lines, so nothing at all is written for it.
    for (const auto line : text_lines(text)) {
        if (skip_fences && is_fence(line)) continue;
        out += indentation;
        out += line;
        out += '\n';
    }
}

void section(std::string& out, std::string_view heading, const std::vector<std::string>& ids,
             std::string_view arrow) {
    // An empty list adds nothing, not even the heading; otherwise it adds a blank line, the
    // heading and one "  <arrow> <id>" line per id.
    if (ids.empty()) return;
    out += '\n';
    out += heading;
    out += '\n';
    for (const auto& id : ids) out += fmt::format("  {} {}\n", arrow, id);
}

}  // namespace

std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // For example, "a\r\nb\n" gives ["a", "b"], "a\n\nb" gives ["a", "", "b"], and "" gives no
    // lines.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // A last line with no line feed after it is kept whole, including any trailing
            // carriage return.
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string format_issue_pretty_json(const Issue& issue) {
    std::string out;
    // At level 0 the members sit two spaces in. Every field is written even when empty, in this
    // fixed order rather than alphabetically.
    PrettyObject object(out, 0);
    object.text("id", issue.id);
    object.text("title", issue.title);
    object.text("description", issue.description);
    object.text("status", issue.status);
    object.text("priority", issue.priority);
    object.text("issue_type", issue.issue_type);
    object.text("assignee", issue.assignee);
    object.text("owner", issue.owner);
    object.strings("labels", issue.labels);
    object.text("parent_id", issue.parent_id);
    object.strings("blocked_by", issue.blocked_by);
    object.strings("blocks", issue.blocks);
    object.strings("relates_to", issue.relates_to);
    object.text("created_at", issue.created_at);
    object.text("updated_at", issue.updated_at);
    object.text("close_reason", issue.close_reason);
    // Level 1 matches the members' level, so the array's items are indented one step deeper than
    // the "comments" key.
    pretty_comments(object.key("comments"), issue.comments, 1);
    object.text("implementation", issue.implementation);
    object.text("duplicates", issue.duplicates);
    object.text("superseded_by", issue.superseded_by);
    object.close();
    out += '\n';
    return out;
}

std::string format_issue_short(const Issue& issue) {
    // For example, an issue "ab12" titled "Fix" with an empty type prints its status symbol, then
    // "ab12 Fix [", the priority indicator and "] task".
    return fmt::format("{} {} {} [{}] {}\n", display::status_symbol(issue.status), issue.id,
                       issue.title, display::priority_indicator(issue.priority), type_text(issue));
}

std::string format_issue_long(const Issue& issue) {
    std::string out =
        fmt::format("{} {} \u00b7 {}   [{} {} \u00b7 {}]\n", display::status_symbol(issue.status),
                    issue.id, issue.title, display::priority_indicator(issue.priority),
                    display::status_display(issue.status), type_text(issue));
    // Each labelled line appears only when its field is non-empty; the Created/Updated line always
    // prints.
    if (!issue.owner.empty()) out += fmt::format("Owner: {}\n", issue.owner);
    if (!issue.assignee.empty()) out += fmt::format("Assignee: {}\n", issue.assignee);
    if (!issue.labels.empty()) out += fmt::format("Labels: {}\n", fmt::join(issue.labels, ", "));
    if (!issue.parent_id.empty()) out += fmt::format("Parent: {}\n", issue.parent_id);
    out += fmt::format("Created: {} \u00b7 Updated: {}\n", issue.created_at, issue.updated_at);
    if (!issue.description.empty()) {
        out += "\nDESCRIPTION\n";
        // The description drops code-fence lines, while the implementation and comment text below
        // keep them.
        indented_lines(out, issue.description, "  ", true);
    }
    if (!issue.close_reason.empty()) out += fmt::format("\nClose reason: {}\n", issue.close_reason);
    if (!issue.duplicates.empty()) out += fmt::format("Duplicates: {}\n", issue.duplicates);
    if (!issue.superseded_by.empty())
        out += fmt::format("Superseded by: {}\n", issue.superseded_by);
    section(out, "DEPENDS ON", issue.blocked_by, "\u2192");
    section(out, "BLOCKS", issue.blocks, "\u2190");
    section(out, "RELATED", issue.relates_to, "\u2194");
    if (!issue.implementation.empty()) {
        out += "\nIMPLEMENTATION\n";
        indented_lines(out, issue.implementation, "  ", false);
    }
    if (!issue.comments.empty()) {
        out += "\nCOMMENTS\n";
        for (const auto& comment : issue.comments) {
            // Each comment gets a two-space header line of time, author and id, with its text
            // indented four spaces beneath.
            out += fmt::format("  {} {} {}\n", comment.created_at, comment.author, comment.id);
            indented_lines(out, comment.text, "    ", false);
        }
    }
    return out;
}

}  // namespace telmoro::issues::commands
