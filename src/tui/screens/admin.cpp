// The admin screen: the repositories the first connected server administers.
#include <fmt/format.h>

#include <string>

#include "tui/app/app.hpp"
#include "tui/screens/admin_popups.hpp"
#include "tui/screens/chrome.hpp"
#include "tui/screens/screens.hpp"

namespace telmoro::tui::admin {
namespace {

using chrome::fg;
using term::Length;
using term::Min;

// Shown in the footer only when no form, message or error claims it. The leading space keeps the
// text one column off the left edge.
constexpr std::string_view kHint =
    " q/Esc:back  j/k:navigate  a:add  e:edit  d:disable/restore  D:delete  r:refresh";
constexpr std::string_view kFormHint = " Tab:next field  Enter:submit  Esc:cancel";

const char* yes_no(bool value) {
    return value ? "yes" : "no";
}

// Builds the row for repository i when the table asks for it through row_at. The selected row gets
// the shared highlight. Other rows are muted when the repository is enabled and dim when it is
// disabled, so disabled entries recede.
term::Row repo_row(const App& app, std::size_t i) {
    const rpc::AdminRepoSummary& repo = app.admin_repos[i];
    term::Row row;
    // Six cells in the header's column order. An empty status shows as "-" so the column never
    // looks blank.
    row.cells = {std::to_string(repo.id),
                 repo.slug,
                 repo.sync_branch,
                 yes_no(repo.enabled),
                 yes_no(repo.has_pat_override),
                 repo.status.empty() ? std::string("-") : repo.status};
    if (i == app.admin_cursor) {
        row.style = chrome::selected_row_style();
    } else {
        row.style = fg(repo.enabled ? palette::kMuted : palette::kDim);
    }
    return row;
}

// Exactly one footer text is shown, chosen in this order: an open form shows its own keys, then a
// success message in green, then an error in red, and only otherwise the key hint.
void draw_footer(term::Frame& frame, const term::Rect& area, const App& app) {
    if (app.admin_form_open) {
        chrome::draw_footer(frame, area, kFormHint, fg(palette::kDim));
    } else if (app.admin_message) {
        chrome::draw_footer(frame, area, *app.admin_message, fg(palette::kGreen));
    } else if (app.error) {
        chrome::draw_footer(frame, area, *app.error, fg(palette::kRed));
    } else {
        chrome::draw_footer(frame, area, kHint, fg(palette::kDim));
    }
}

}  // namespace

void draw(term::Frame& frame, term::Rect area, const App& app) {
    const auto areas = chrome::frame_layout(area);
    chrome::draw_header(frame, areas.header, " Admin: Repositories ");

    term::Table table;
    table.block = chrome::table_block(fmt::format(" Repos ({}) ", app.admin_repos.size()));
    table.header = chrome::header_row({"ID", "Slug", "Branch", "Enabled", "PAT", "Status"});
    table.widths = {Length(4), Min(20), Length(16), Length(8), Length(4), Length(10)};
    table.row_count = app.admin_repos.size();
    table.row_at = [&app](std::size_t i) { return repo_row(app, i); };
    table.selected = app.admin_cursor;
    frame.render(table, areas.body);

    // The popups draw after the table so the form covers it. They receive the body area, not the
    // whole screen.
    draw_popups(frame, areas.body, app);
    draw_footer(frame, areas.footer, app);
}

}  // namespace telmoro::tui::admin
