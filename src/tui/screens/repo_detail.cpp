// The repository screen's right pane: the issue detail, its comments or its implementation text.
#include <fmt/format.h>

#include "tui/app/app.hpp"
#include "tui/markdown.hpp"
#include "tui/palette.hpp"
#include "tui/screens/chrome.hpp"
#include "tui/screens/repo.hpp"
#include "tui/term/block.hpp"
#include "tui/term/paragraph.hpp"

namespace telmoro::tui::repo {
namespace {

using term::Line;
using term::Span;
using term::Style;

// Maps a status to its colour: open is green, in_progress amber, closed and wont_fix dim, blocked
// red. Any other or empty status keeps the foreground colour.
term::Color status_color(std::string_view status) {
    if (status == "open") return palette::kGreen;
    if (status == "in_progress") return palette::kAmber;
    if (status == "closed" || status == "wont_fix") return palette::kDim;
    if (status == "blocked") return palette::kRed;
    return palette::kForeground;
}

// Joins the items with commas, so {"a","b"} becomes "a, b". An empty vector gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    return fmt::format("{}", fmt::join(items, ", "));
}

// Moves the rendered lines onto the end of out rather than copying them.
void append_markdown(std::vector<Line>& out, std::string_view text) {
    std::vector<Line> rendered = markdown::render_markdown(text);
    out.insert(out.end(), std::make_move_iterator(rendered.begin()),
               std::make_move_iterator(rendered.end()));
}

// An accent border marks the pane that has focus.
term::Block pane_box(std::string title, bool accent) {
    return chrome::table_block(std::move(title), accent ? palette::kAccent : palette::kBorder);
}

}  // namespace

// Builds the pane top to bottom: the id with any unsynced mark and the status, the bold title, a
// blank line, the non-empty fields, one line per non-empty link list, the description as Markdown,
// and finally the implementation and comment summaries with their keys.
std::vector<Line> detail_lines(const App& app, const rpc::IssueSummary& issue) {
    const Style dim = Style().fg(palette::kDim);
    std::vector<Line> lines;
    std::vector<Span> head{Span(issue.id, Style().fg(palette::kAccent).bold())};
    if (app.unsynced.contains(issue.id)) {
        head.emplace_back(" ");
        head.emplace_back("(unsynced)", Style().fg(palette::kAmber));
    }
    head.emplace_back("  ");
    // An empty status prints "unknown". Because it matches no known status, it keeps the
    // foreground colour.
    head.emplace_back(issue.status.empty() ? std::string("unknown") : issue.status,
                      Style().fg(status_color(issue.status)));
    lines.emplace_back(std::move(head));
    lines.emplace_back(Span(issue.title, Style().bold()));
    lines.emplace_back();
    // Empty values are skipped, so a missing field leaves no stray label.
    const auto field = [&](const char* name, const std::string& value) {
        if (!value.empty()) lines.emplace_back(std::vector<Span>{Span(name, dim), Span(value)});
    };
    field("Priority: ", issue.priority);
    field("Type: ", issue.issue_type);
    field("Assignee: ", issue.assignee);
    if (!issue.labels.empty()) field("Labels: ", joined(issue.labels));
    // Pointers avoid copying the four id lists. The order of this array sets the order on screen.
    const std::pair<const char*, const std::vector<std::string>*> links[] = {
        {"Blocked by", &issue.blocked_by},
        {"Blocks", &issue.blocks},
        {"Children", &issue.children},
        {"Relates to", &issue.relates_to}};
    for (const auto& [name, ids] : links) {
        if (ids->empty()) continue;
        lines.emplace_back(std::vector<Span>{Span(fmt::format("{}: ", name), dim),
                                             Span(joined(*ids), Style().fg(palette::kAccent))});
    }
    // The description gets its heading, with a blank line on each side, only when it has text.
    if (!issue.description.empty()) {
        lines.emplace_back();
        lines.emplace_back(Span("Description", Style().fg(palette::kMuted).bold()));
        lines.emplace_back();
        append_markdown(lines, issue.description);
    }
    lines.emplace_back();
    const Style muted = Style().fg(palette::kMuted);
    lines.emplace_back(Span(issue.implementation.empty()
                                ? "Implementation: (none)  [I to add]"
                                : "Implementation: (present)  [I to view/edit]",
                            muted));
    lines.emplace_back(Span(issue.comments.empty()
                                ? std::string("Comments: (none)  [c to add]")
                                : fmt::format("Comments: ({})  [c to view]", issue.comments.size()),
                            muted));
    return lines;
}

// Comments are separated by blank lines. The one at comment_cursor gets a "▸" marker and a bold
// author. The others get two spaces, so all authors line up.
std::vector<Line> comment_lines(const App& app, const rpc::IssueSummary& issue) {
    const Style accent = Style().fg(palette::kAccent);
    const Style dim = Style().fg(palette::kDim);
    std::vector<Line> lines;
    for (std::size_t i = 0; i < issue.comments.size(); ++i) {
        const rpc::Comment& comment = issue.comments[i];
        if (i > 0) lines.emplace_back();
        const bool selected = i == app.comment_cursor;
        std::vector<Span> head;
        if (selected) {
            head.emplace_back("▸ ", accent);
            head.emplace_back(comment.author, accent.bold());
        } else {
            head.emplace_back("  ");
            head.emplace_back(comment.author, accent);
        }
        head.emplace_back(fmt::format(" · {}", comment.created_at), dim);
        // The edit hint appears only on the selected comment, and only when its author equals
        // app.user_name.
        if (selected && comment.author == app.user_name) head.emplace_back("  (e to edit)", dim);
        lines.emplace_back(std::move(head));
        // Each body line gets a leading four-space span, which indents it past the two-column
        // marker slot and under the author.
        for (Line& line : markdown::render_markdown(comment.text)) {
            line.spans.insert(line.spans.begin(), Span("    "));
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

void draw_right_pane(term::Frame& frame, term::Rect area, const App& app) {
    term::Block box;
    // The box is drawn before the issue is looked up, so a missing selection still shows a titled
    // frame. The comment and implementation panes always use the accent border; the detail pane
    // uses it only when it has focus.
    switch (app.repo_pane) {
        case RepoPane::Detail:
            box = pane_box(" Detail ", app.detail_focused);
            break;
        case RepoPane::Comments:
            box = pane_box(" Comments (q:back  a:add  e:edit) ", true);
            break;
        case RepoPane::Implementation:
            box = pane_box(" Implementation (q:back  e:edit) ", true);
            break;
    }
    frame.render(box, area);
    const term::Rect inner = box.inner(area);
    // When selected_issue yields null, only a placeholder is drawn inside the box.
    const rpc::IssueSummary* issue = app.selected_issue();
    if (!issue) {
        frame.render(term::Paragraph{.text = term::Text(Line("No issue selected"))}, inner);
        return;
    }
    const Style dim = Style().fg(palette::kDim);
    std::vector<Line> lines;
    switch (app.repo_pane) {
        case RepoPane::Detail:
            lines = detail_lines(app, *issue);
            break;
        case RepoPane::Comments:
            // Empty comment and implementation panes return early with a hint and skip
            // render_scrollable, so detail_scroll_max keeps its previous value.
            if (issue->comments.empty()) {
                frame.render(term::Paragraph{.text = term::Text(Line(
                                                 "No comments yet. Press 'a' to add one.", dim))},
                             inner);
                return;
            }
            lines = comment_lines(app, *issue);
            break;
        case RepoPane::Implementation:
            if (issue->implementation.empty()) {
                frame.render(
                    term::Paragraph{.text = term::Text(
                                        Line("No implementation details. Press 'e' to add.", dim))},
                    inner);
                return;
            }
            lines = markdown::render_markdown(issue->implementation);
            break;
    }
    render_scrollable(frame, app, inner, std::move(lines));
}

// Counts one row for each zero-width line and ceil(line width / width) for the rest. For example,
// at width 10 a 25-column line takes 3 rows. A width of 0 or less counts every line as one row,
// and the 32-bit sum stops at 65535 so the result fits 16 bits.
std::uint16_t estimate_rows(const std::vector<Line>& lines, int width) {
    std::uint32_t sum = 0;
    for (const Line& line : lines) {
        const int w = width > 0 ? line.width() : 0;
        sum += w == 0 ? 1u : static_cast<std::uint32_t>((w + width - 1) / width);
        if (sum >= 0xFFFF) return 0xFFFF;
    }
    return static_cast<std::uint16_t>(sum);
}

// detail_scroll_max is assigned through a const App, so it has to be a mutable member for this to
// compile.
void render_scrollable(term::Frame& frame, const App& app, term::Rect area,
                       std::vector<Line> lines) {
    const std::uint16_t rows = estimate_rows(lines, area.width);
    const int height = std::max(0, area.height);
    // Scrolling helps only as far as the text overflows. For example, 30 estimated rows in a
    // 20-row area give a maximum of 10, and a text that fits gives 0.
    app.detail_scroll_max =
        rows > height ? static_cast<std::uint16_t>(rows - height) : std::uint16_t{0};
    // The scroll is clamped to that maximum, so a detail_scroll left over from a longer text never
    // scrolls past the end of this one.
    const int scroll = std::min(app.detail_scroll, app.detail_scroll_max);
    frame.render(
        term::Paragraph{.text = term::Text(std::move(lines)), .wrap = true, .scroll = scroll},
        area);
}

}  // namespace telmoro::tui::repo
