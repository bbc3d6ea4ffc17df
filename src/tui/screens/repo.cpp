// The repository screen: header, the 45/55 panes, popups and footer.
#include "tui/screens/repo.hpp"

#include <fmt/format.h>

#include "tui/app/app.hpp"
#include "tui/palette.hpp"
#include "tui/screens/screens.hpp"
#include "tui/term/block.hpp"
#include "tui/term/layout.hpp"
#include "tui/term/paragraph.hpp"

namespace telmoro::tui::repo {
namespace {

using term::Style;

void draw_header(term::Frame& frame, term::Rect area, const App& app) {
    const View::Repo* viewed = app.view.repo();
    const std::string slug = viewed ? viewed->slug : std::string();
    const std::string title = app.show_server_column && viewed
                                  ? fmt::format(" [{}] {} ", viewed->alias, slug)
                                  : fmt::format(" {} ", slug);
    frame.render(term::Block{.borders = term::kBorderAll,
                             .border_style = Style().fg(palette::kBorder),
                             .style = Style().fg(palette::kForeground).bg(palette::kSurface),
                             .title = term::Line(title),
                             .title_alignment = term::Alignment::Center},
                 area);
}

}  // namespace

void draw(term::Frame& frame, term::Rect area, const App& app) {
    const auto rows = term::split(area, term::Direction::Vertical,
                                  {term::Length(3), term::Min(0), term::Length(1)});
    draw_header(frame, rows[0], app);
    const term::Rect body = rows[1];
    const auto panes = term::split(body, term::Direction::Horizontal,
                                   {term::Percentage(45), term::Percentage(55)});
    draw_issue_list(frame, panes[0], app);
    draw_right_pane(frame, panes[1], app);
    if (app.filter_popup_open) draw_filter_popup(frame, panes[0], app);
    if (app.new_issue_open) draw_new_issue_popup(frame, body, app);
    if (app.help_open) draw_help_popup(frame, body, app);
    draw_footer(frame, rows[2], app);
}

void draw_footer(term::Frame& frame, term::Rect area, const App& app) {
    term::Span span;
    if (app.search_active) {
        span = term::Span(fmt::format(" /{}_ ", app.search_query), Style().fg(palette::kAmber));
    } else if (app.error) {
        span = term::Span(*app.error, Style().fg(palette::kRed));
    } else if (app.status_message && util::seconds_since(app.status_message->set_at) < 2) {
        span = term::Span(" " + app.status_message->text, Style().fg(palette::kGreen));
    } else {
        span = hint_span(app);
    }
    frame.render(term::Paragraph{.text = term::Text(term::Line(std::move(span)))}, area);
}

term::Span hint_span(const App& app) {
    const Style dim = Style().fg(palette::kDim);
    switch (app.repo_pane) {
        case RepoPane::Comments:
            return term::Span(" q:back  j/k:nav  a:add  e:edit  ?:help", dim);
        case RepoPane::Implementation:
            return term::Span(" q:back  j/k:scroll  e:edit  ?:help", dim);
        case RepoPane::Detail:
            break;
    }
    static constexpr const char* kLabels[] = {"Open", "Closed", "All"};
    const std::string unsynced =
        app.unsynced.empty() ? std::string() : fmt::format("  ~{}", app.unsynced.size());
    return term::Span(fmt::format(" j/k:nav  /:search  f:filter({}){}  ?:help",
                                  kLabels[static_cast<std::size_t>(app.status_filter)], unsynced),
                      dim);
}

}  // namespace telmoro::tui::repo
