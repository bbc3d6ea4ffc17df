// The repository screen's issue list: symbols, unsynced rows, cut titles, the selection kept in
// view.
#include <fmt/format.h>

#include "tui/app/app.hpp"
#include "tui/palette.hpp"
#include "tui/screens/repo.hpp"
#include "tui/term/table.hpp"
#include "util/utf8.hpp"

namespace telmoro::tui::repo {

using term::Style;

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
    if (util::char_count(title) <= 40) return std::string(title);
    return std::string(util::take_chars(title, 37)) + "...";
}

void draw_issue_list(term::Frame& frame, term::Rect area, const App& app) {
    term::Table table;
    table.block = term::Block{
        .borders = term::kBorderAll,
        .border_style = Style().fg(app.detail_focused ? palette::kBorder : palette::kAccent),
        .style = Style().fg(palette::kForeground).bg(palette::kBackground),
        .title = term::Line(fmt::format(" Issues ({}) ", app.filtered.size()))};
    table.header = term::Row{.cells = {"", "ID", "Pri", "Type", "Title", "Assignee"},
                             .style = Style().fg(palette::kMuted).bold(),
                             .bottom_margin = 1};
    table.widths = {term::Length(1), term::Length(12), term::Length(4),
                    term::Length(6), term::Min(10),    term::Length(12)};

    // Rows below the header and its blank row; scroll just enough to keep the
    // selected row visible, so keys never act on an issue the user cannot see.
    const int visible = std::max(0, table.block->inner(area).height - 2);
    std::size_t first = 0;
    if (visible > 0 && app.issue_cursor >= static_cast<std::size_t>(visible))
        first = app.issue_cursor + 1 - static_cast<std::size_t>(visible);
    table.row_count = app.filtered.size() > first ? app.filtered.size() - first : 0;
    table.row_at = [&app, first](std::size_t i) {
        const std::size_t position = first + i;
        if (app.filtered[position] >= app.issues.size()) return term::Row{};
        const rpc::IssueSummary& issue = app.issues[app.filtered[position]];
        Style style = Style().fg(palette::kMuted);
        if (position == app.issue_cursor)
            style = Style().fg(palette::kForeground).bg(palette::kSurface);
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
