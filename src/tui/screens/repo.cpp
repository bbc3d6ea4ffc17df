// The repository screen: header, the 45/55 panes, popups and footer.
#include "tui/screens/repo.hpp"

#include <fmt/format.h>

#include <string>

#include "tui/app/app.hpp"
#include "tui/palette.hpp"
#include "tui/screens/chrome.hpp"
#include "tui/screens/screens.hpp"
#include "tui/term/layout.hpp"

namespace telmoro::tui::repo {
namespace {

using term::Style;

// The title is the viewed repository's slug, prefixed by its alias in brackets when
// show_server_column is on. With no repository view the title is two spaces.
std::string header_title(const App& app) {
    const View::Repo* viewed = app.view.repo();
    const std::string slug = viewed ? viewed->slug : std::string();
    return app.show_server_column && viewed ? fmt::format(" [{}] {} ", viewed->alias, slug)
                                            : fmt::format(" {} ", slug);
}

}  // namespace

void draw(term::Frame& frame, term::Rect area, const App& app) {
    const chrome::FrameAreas areas = chrome::frame_layout(area);
    chrome::draw_header(frame, areas.header, header_title(app));
    const term::Rect body = areas.body;
    // The left pane takes 45 percent of the body width and the right pane 55 percent.
    const auto panes = term::split(body, term::Direction::Horizontal,
                                   {term::Percentage(45), term::Percentage(55)});
    draw_issue_list(frame, panes[0], app);
    draw_right_pane(frame, panes[1], app);
    // Popups draw after the panes so they cover them. The filter popup sits over the list pane
    // only, the other two over the whole body, and help draws last so it is on top.
    if (app.filter_popup_open) draw_filter_popup(frame, panes[0], app);
    if (app.new_issue_open) draw_new_issue_popup(frame, body, app);
    if (app.help_open) draw_help_popup(frame, body, app);
    draw_footer(frame, areas.footer, app);
}

void draw_footer(term::Frame& frame, term::Rect area, const App& app) {
    term::Span span;
    // The first match wins: the search prompt with a "_" cursor while searching, then an error,
    // then a status message for under 2 seconds after it was set, then the pane's hint. An expired
    // message just stops showing; it is not cleared here.
    if (app.search_active) {
        span = term::Span(fmt::format(" /{}_ ", app.search_query), Style().fg(palette::kAmber));
    } else if (app.error) {
        span = term::Span(*app.error, Style().fg(palette::kRed));
    } else if (app.status_message && util::seconds_since(app.status_message->set_at) < 2) {
        span = term::Span(" " + app.status_message->text, Style().fg(palette::kGreen));
    } else {
        span = hint_span(app);
    }
    chrome::draw_footer(frame, area, span.content, span.style);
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
    // Indexed by the numeric value of status_filter, so that enum's order must stay Open, Closed,
    // All.
    static constexpr const char* kLabels[] = {"Open", "Closed", "All"};
    // Unsynced issues append a count, for example "  ~3" for three of them. When there are none,
    // nothing is appended.
    const std::string unsynced =
        app.unsynced.empty() ? std::string() : fmt::format("  ~{}", app.unsynced.size());
    return term::Span(fmt::format(" j/k:nav  /:search  f:filter({}){}  ?:help",
                                  kLabels[static_cast<std::size_t>(app.status_filter)], unsynced),
                      dim);
}

}  // namespace telmoro::tui::repo
