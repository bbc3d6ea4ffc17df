// The repository screen's popups: the status filter, the new-issue form and the help text.
#include <fmt/format.h>

#include <array>

#include "tui/app/app.hpp"
#include "tui/palette.hpp"
#include "tui/screens/chrome.hpp"
#include "tui/screens/repo.hpp"
#include "tui/term/list.hpp"
#include "tui/term/paragraph.hpp"

namespace telmoro::tui::repo {
namespace {

using term::Line;
using term::Span;
using term::Style;

// Help text for the issue detail pane, one string per screen row; an empty string becomes a blank
// row. The declared size must equal the number of strings, because help_lines reads every element.
constexpr std::array<const char*, 19> kDetailHelp = {"Issue Detail",
                                                     "",
                                                     "  h / l     Switch pane (list / detail)",
                                                     "  j / k     Navigate / scroll",
                                                     "  /         Search issues",
                                                     "  f         Filter by status",
                                                     "  n         Create new issue",
                                                     "  e         Edit description ($EDITOR)",
                                                     "  c         Open comments",
                                                     "  I         Open implementation",
                                                     "  x         Close issue",
                                                     "  o         Reopen issue (detail pane)",
                                                     "  S         Sync (push/pull JSONL)",
                                                     "  y         Copy issue URL",
                                                     "  Y         Copy issue ID",
                                                     "  r         Refresh issues",
                                                     "  q / Esc   Back (detail→list→dashboard)",
                                                     "",
                                                     "Press any key to close"};
// Help text for the comments pane. It keeps the same one-string-per-row layout, and the array size
// must match its string count.
constexpr std::array<const char*, 10> kCommentsHelp = {
    "Comments",
    "",
    "  q / Esc   Back to detail",
    "  j / k     Navigate comments",
    "  a         Add new comment ($EDITOR)",
    "  e         Edit selected comment ($EDITOR)",
    "            (only your own comments)",
    "  S         Sync (push/pull JSONL)",
    "",
    "Press any key to close"};
// Help text for the implementation pane. It uses the same layout as the other help arrays.
constexpr std::array<const char*, 8> kImplementationHelp = {
    "Implementation",
    "",
    "  q / Esc   Back to detail",
    "  j / k     Scroll",
    "  e         Edit implementation ($EDITOR)",
    "  S         Sync (push/pull JSONL)",
    "",
    "Press any key to close"};

// Turns each string of a help array into one Line, so the array's order becomes the popup's row
// order. The template size lets every help array share this one function.
template <std::size_t N>
std::vector<Line> help_lines(const std::array<const char*, N>& texts) {
    std::vector<Line> lines;
    for (const char* text : texts)
        lines.push_back(*text ? Line(text, Style().fg(palette::kForeground)) : Line());
    return lines;
}

}  // namespace

// Places the filter popup one cell in from the list area's top-left corner, at most 20 wide and 5
// tall. For example, a list area 10 wide gives a popup 8 wide, and one 1 wide gives max(0, -1) =
// 0.
void draw_filter_popup(term::Frame& frame, term::Rect list_area, const App& app) {
    const term::Rect area{list_area.x + 1, list_area.y + 1,
                          std::min(20, std::max(0, list_area.width - 2)),
                          std::min(5, std::max(0, list_area.height - 2))};
    const term::Rect inner = chrome::draw_popup(frame, area, " Filter ");
    // The index of each label is compared with the numeric value of app.status_filter, so this
    // order has to follow that enum's values.
    static constexpr const char* kLabels[] = {"Open", "Closed", "All"};
    term::List list;
    for (std::size_t i = 0; i < 3; ++i) {
        // The filter that is currently applied gets a " * " prefix. Every other row gets three
        // spaces, so the labels stay aligned.
        const bool current = i == static_cast<std::size_t>(app.status_filter);
        list.items.push_back(term::ListItem{
            .content = Line(fmt::format("{}{}", current ? " * " : "   ", kLabels[i])),
            .style = i == app.filter_cursor ? Style().fg(palette::kBackground).bg(palette::kAccent)
                                            : Style().fg(palette::kForeground)});
    }
    frame.render(list, inner);
}

// Centres the new-issue form in the body, at most 50 wide and 11 tall, and shrinks it to the body
// when the body is smaller.
void draw_new_issue_popup(term::Frame& frame, term::Rect body, const App& app) {
    const term::Rect area =
        term::centered(body, std::min(50, body.width), std::min(11, body.height));
    const term::Rect inner = chrome::draw_popup(frame, area, " New Issue ");
    const Style dim = Style().fg(palette::kDim);
    const Style fg = Style().fg(palette::kForeground);
    // Each entry pairs a label with a pointer into app.new_issue_form. Its index is what
    // app.new_issue_field is compared against, so the order Title, Type, Priority is the focus
    // order.
    const std::array<std::pair<const char*, const std::string*>, 3> fields = {{
        {"Title:", &app.new_issue_form.title},
        {"Type:", &app.new_issue_form.issue_type},
        {"Priority:", &app.new_issue_form.priority},
    }};
    std::vector<Line> lines;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const bool focused = i == app.new_issue_field;
        // The label is left-aligned in 10 columns, so "Title:" becomes "Title:    " and all three
        // values start in the same column. The focused label is bold accent.
        std::vector<Span> spans{Span(fmt::format("  {:<10}", fields[i].first),
                                     focused ? Style().fg(palette::kAccent).bold() : dim),
                                Span(*fields[i].second + (focused && i == 0 ? "_" : ""), fg)};
        // Only the type and priority rows (i > 0) get the cycling hint.
        if (i > 0) spans.emplace_back(" (←/→ to cycle)", dim);
        lines.emplace_back(std::move(spans));
        // A blank line follows each field, so the form spaces its rows one apart before the two
        // key hints.
        lines.emplace_back();
    }
    lines.emplace_back("  Enter: open editor for description", dim);
    lines.emplace_back("  Esc: cancel", dim);
    frame.render(term::Paragraph{.text = term::Text(std::move(lines))}, inner);
}

// Picks the help text from the pane the repository screen is showing. A RepoPane value that has no
// case here leaves lines empty, so the popup draws with no text.
void draw_help_popup(term::Frame& frame, term::Rect body, const App& app) {
    std::vector<Line> lines;
    switch (app.repo_pane) {
        case RepoPane::Detail:
            lines = help_lines(kDetailHelp);
            break;
        case RepoPane::Comments:
            lines = help_lines(kCommentsHelp);
            break;
        case RepoPane::Implementation:
            lines = help_lines(kImplementationHelp);
            break;
    }
    // Two rows are added for the popup's top and bottom edge, and the total is capped at the body
    // height. For example, the 19 detail lines need 21 rows.
    const int height = std::min(body.height, static_cast<int>(lines.size()) + 2);
    // The width is capped at 44 columns, which fits the longest help row, and at the body width.
    const term::Rect area = term::centered(body, std::min(44, body.width), height);
    const term::Rect inner = chrome::draw_popup(frame, area, " Help ");
    frame.render(term::Paragraph{.text = term::Text(std::move(lines))}, inner);
}

}  // namespace telmoro::tui::repo
