// The dashboard screen: the repositories of every connected server.
#include <string>

#include "tui/app/app.hpp"
#include "tui/screens/chrome.hpp"
#include "tui/screens/screens.hpp"

namespace telmoro::tui::dashboard {
namespace {

using chrome::fg;
using term::Length;
using term::Percentage;

// Shown whenever no error is set. An error replaces it, in red.
constexpr std::string_view kHint =
    " q:quit  j/k:navigate  Enter:open  a:admin  s:servers  r:refresh  /:search";

// Each dashboard_repos entry pairs a server alias with a repository. The server cell is added only
// when show_server_column is on, so the cell count, four or five, matches the header that draw
// chose.
term::Row repo_row(const App& app, std::size_t i) {
    const auto& [alias, repo] = app.dashboard_repos[i];
    term::Row row;
    row.cells.reserve(5);
    row.cells.emplace_back(repo.display_name);
    if (app.show_server_column) row.cells.emplace_back("[" + alias + "]");
    row.cells.emplace_back(std::to_string(repo.open_count));
    row.cells.emplace_back(std::to_string(repo.total_count));
    row.cells.emplace_back(repo.status.empty() ? std::string("-") : repo.status);
    // Unselected rows all stay muted. Unlike the admin list, no row is dimmed by its state.
    row.style = i == app.dashboard_cursor ? chrome::selected_row_style() : fg(palette::kMuted);
    return row;
}

}  // namespace

void draw(term::Frame& frame, term::Rect area, const App& app) {
    const auto areas = chrome::frame_layout(area);
    chrome::draw_header(frame, areas.header, " Telmoro ");

    term::Table table;
    table.block = chrome::table_block(" Repositories ");
    // Without the server column, the name column grows from 30 to 40 percent to use part of the
    // freed width.
    if (app.show_server_column) {
        table.header = chrome::header_row({"Name", "Server", "Open", "Total", "Status"});
        table.widths = {Percentage(30), Length(15), Length(6), Length(6), Length(10)};
    } else {
        table.header = chrome::header_row({"Name", "Open", "Total", "Status"});
        table.widths = {Percentage(40), Length(6), Length(6), Length(10)};
    }
    table.row_count = app.dashboard_repos.size();
    table.row_at = [&app](std::size_t i) { return repo_row(app, i); };
    table.selected = app.dashboard_cursor;
    frame.render(table, areas.body);

    if (app.error) {
        chrome::draw_footer(frame, areas.footer, *app.error, fg(palette::kRed));
    } else {
        chrome::draw_footer(frame, areas.footer, kHint, fg(palette::kDim));
    }
}

}  // namespace telmoro::tui::dashboard
