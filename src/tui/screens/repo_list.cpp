// The repository screen's issue list: symbols, unsynced rows, cut titles, the selection kept in
// view.
#include <fmt/format.h>

#include "tui/app/app.hpp"
#include "tui/palette.hpp"
#include "tui/screens/chrome.hpp"
#include "tui/screens/repo.hpp"
#include "tui/term/table.hpp"
#include "util/utf8.hpp"

namespace telmoro::tui::repo {

using term::Style;

// Unsynced state takes precedence over status, so a locally changed issue shows "~" whatever its
// status. Unknown or empty statuses show "?".
std::string_view status_symbol(const App& app, const rpc::IssueSummary& issue) {
    if (app.unsynced.contains(issue.id)) return "~";
    const std::string_view s = issue.status;
    if (s == "open") return "o";
    if (s == "in_progress") return ">";
    if (s == "closed") return "x";
    if (s == "wont_fix") return "-";
    if (s == "blocked") return "!";
    return "?";
}

std::string list_title(std::string_view title) {
    // Counts characters, not bytes, so a multi-byte title is cut on a character boundary. For
    // example, a 41-character title becomes its first 37 characters plus "...", 40 characters in
    // all.
    if (util::char_count(title) <= 40) return std::string(title);
    return std::string(util::take_chars(title, 37)) + "...";
}

void draw_issue_list(term::Frame& frame, term::Rect area, const App& app) {
    term::Table table;
    // The list gets the accent border while it has focus and the plain border while the detail
    // pane does, the reverse of the right pane's Detail box.
    table.block = chrome::table_block(fmt::format(" Issues ({}) ", app.filtered.size()),
                                      app.detail_focused ? palette::kBorder : palette::kAccent);
    table.header = chrome::header_row({"", "ID", "Pri", "Type", "Title", "Assignee"});
    table.widths = {term::Length(1), term::Length(12), term::Length(4),
                    term::Length(6), term::Min(10),    term::Length(12)};

    // Keys act on the selected row, so it never scrolls out of sight.
    table.selected = app.issue_cursor;
    table.row_count = app.filtered.size();
    table.row_at = [&app](std::size_t position) {
        // filtered holds indexes into issues. An index past the end of issues yields an empty row
        // instead of a read beyond the vector.
        if (app.filtered[position] >= app.issues.size()) return term::Row{};
        const rpc::IssueSummary& issue = app.issues[app.filtered[position]];
        // The selection highlight wins over the amber unsynced colour, so a selected unsynced row
        // stands out only by its "~" symbol.
        Style style = Style().fg(palette::kMuted);
        if (position == app.issue_cursor)
            style = chrome::selected_row_style();
        else if (app.unsynced.contains(issue.id))
            style = Style().fg(palette::kAmber);
        return term::Row{
            .cells = {term::Line(std::string(status_symbol(app, issue))),
                      term::Line(std::string(issue.id)), term::Line(std::string(issue.priority)),
                      term::Line(std::string(issue.issue_type)),
                      term::Line(list_title(issue.title)), term::Line(std::string(issue.assignee))},
            .style = style};
    };
    frame.render(table, area);
}

}  // namespace telmoro::tui::repo
