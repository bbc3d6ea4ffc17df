// Status symbols and labels, priority labels and the issue table.
#include "issues/display.hpp"

#include <cstdio>

#include "util/utf8.hpp"

namespace telmoro::issues::display {

namespace {

// Pads to `width` characters (not terminal cells); longer text stays whole.
void pad_right(std::string& out, std::string_view text, std::size_t width) {
    out.append(text);
    std::size_t n = util::char_count(text);
    if (n < width) out.append(width - n, ' ');
}

void pad_left(std::string& out, std::string_view text, std::size_t width) {
    std::size_t n = util::char_count(text);
    if (n < width) out.append(width - n, ' ');
    out.append(text);
}

// Titles of up to 48 characters show whole; longer ones keep 45 characters plus "...", exactly 48,
// so the 50-wide column is never overrun.
std::string shown_title(std::string_view title) {
    if (util::char_count(title) <= 48) return std::string(title);
    std::string cut(util::take_chars(title, 45));
    cut += "...";
    return cut;
}

}  // namespace

// Unknown statuses get "?", one character like each known symbol, so the row keeps its alignment.
std::string_view status_symbol(std::string_view status) {
    if (status == "open") return "\u25CB";
    if (status == "in_progress") return "\u25D4";
    if (status == "closed") return "\u25CF";
    if (status == "blocked") return "\u25A0";
    if (status == "deferred") return "\u25CC";
    if (status == "wont_fix") return "\u2715";
    return "?";
}

std::string status_display(std::string_view status) {
    if (status == "open") return "OPEN";
    if (status == "in_progress") return "IN_PROGRESS";
    if (status == "closed") return "CLOSED";
    if (status == "blocked") return "BLOCKED";
    if (status == "deferred") return "DEFERRED";
    if (status == "wont_fix") return "WONT_FIX";
    return std::string(status);
}

// Only a single digit 0 to 4 becomes "P0" to "P4"; anything else, such as "5" or "high", is shown
// as given.
std::string priority_indicator(std::string_view priority) {
    if (priority.size() == 1 && priority[0] >= '0' && priority[0] <= '4') {
        return std::string("P") + priority[0];
    }
    return std::string(priority);
}

std::string format_issue_table(const std::vector<Issue>& issues) {
    if (issues.empty()) return "No issues found.\n";
    // The two leading spaces stand above each row's status symbol and the space after it.
    std::string out = "  ";
    pad_right(out, "ID", 20);
    out += ' ';
    pad_right(out, "TITLE", 50);
    out += ' ';
    pad_left(out, "PRI", 4);
    out += ' ';
    pad_right(out, "STATUS", 12);
    out += ' ';
    pad_right(out, "TYPE", 8);
    out += '\n';
    // The 100 dashes match the header width: 2 + 20 + 1 + 50 + 1 + 4 + 1 + 12 + 1 + 8.
    out.append(100, '-');
    out += '\n';
    for (const Issue& issue : issues) {
        out += status_symbol(issue.status);
        out += ' ';
        pad_right(out, issue.id, 20);
        out += ' ';
        pad_right(out, shown_title(issue.title), 50);
        out += ' ';
        pad_left(out, priority_indicator(issue.priority), 4);
        out += ' ';
        pad_right(out, status_display(issue.status), 12);
        out += ' ';
        pad_right(out, issue.issue_type, 8);
        out += '\n';
    }
    return out;
}

void print_issue_table(const std::vector<Issue>& issues) {
    const std::string text = format_issue_table(issues);
    // The whole text goes out in one write, and the flush makes it appear before the caller
    // continues.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace telmoro::issues::display
