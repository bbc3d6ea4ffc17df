// The repository screen's pieces: list, panes, popups, footer, and the scrollable text they share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/messages.hpp"
#include "tui/term/frame.hpp"
#include "tui/term/geometry.hpp"
#include "tui/term/text.hpp"

namespace telmoro::tui {
struct App;
}

namespace telmoro::tui::repo {

// Draws `lines` wrapped and scrolled by App::detail_scroll, and stores how
// far scrolling is useful in App::detail_scroll_max.
void render_scrollable(term::Frame& frame, const App& app, term::Rect area,
                       std::vector<term::Line> lines);

// The footer's hint for the current pane.
term::Span hint_span(const App& app);

// Rows a text takes at `width`, counted by display width, saturating at 65535.
std::uint16_t estimate_rows(const std::vector<term::Line>& lines, int width);

// "~" for an unsynced issue, else a symbol of its status.
std::string_view status_symbol(const App& app, const rpc::IssueSummary& issue);
// The title as listed: more than 40 characters are cut to 37 and "...".
std::string list_title(std::string_view title);

void draw_issue_list(term::Frame& frame, term::Rect area, const App& app);
void draw_right_pane(term::Frame& frame, term::Rect area, const App& app);
void draw_footer(term::Frame& frame, term::Rect area, const App& app);

// Lines of the three right-hand panes for one issue.
std::vector<term::Line> detail_lines(const App& app, const rpc::IssueSummary& issue);
std::vector<term::Line> comment_lines(const App& app, const rpc::IssueSummary& issue);

void draw_filter_popup(term::Frame& frame, term::Rect list_area, const App& app);
void draw_new_issue_popup(term::Frame& frame, term::Rect body, const App& app);
void draw_help_popup(term::Frame& frame, term::Rect body, const App& app);

}  // namespace telmoro::tui::repo
