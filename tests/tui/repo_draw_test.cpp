// The repository screen drawn into the test backend: list, detail panes, popups, footer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "repo_fixture.hpp"
#include "tui/palette.hpp"
#include "tui/screens/repo.hpp"

namespace telmoro::tui {
namespace {

using namespace testing;
using term::Color;

// Keeps each line's text and drops its styles, so whole panes can be compared as strings.
std::vector<std::string> plain(const std::vector<term::Line>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line.plain());
    return out;
}

// List rows start below the header box, the list's border, its title row and the blank row.
constexpr int kFirstListRow = 6;

// Status symbols match exactly and are case-sensitive, so "Open" and "" both fall back to "?". An
// unsynced issue shows "~" even when closed. Column 1 is the first cell inside the list's left
// border.
TEST(RepoDrawTest, ListSymbolsFollowStatusAndUnsyncedWins) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"open", "o"},    {"in_progress", ">"}, {"closed", "x"}, {"wont_fix", "-"},
        {"blocked", "!"}, {"deferred", "?"},    {"", "?"},       {"Open", "?"}};
    App app = repo_app();
    std::vector<rpc::IssueSummary> list;
    for (std::size_t i = 0; i < cases.size(); ++i)
        list.push_back(summary("tm-a" + std::to_string(i), "t", cases[i].first));
    list.push_back(summary("tm-u", "unsynced but closed", "closed"));
    show(app, list);
    app.unsynced.insert("tm-u");
    term::TestBackend backend(200, 40);
    draw(app, backend);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cells(backend, 1, kFirstListRow + i, 1), cases[i].second) << cases[i].first;
    EXPECT_EQ(cells(backend, 1, kFirstListRow + cases.size(), 1), "~");
}

// Titles are kept up to 40 code points; longer ones become 37 code points plus "...". Counting is
// by code points, not bytes or columns. So 41 two-byte "é" are cut, while 40 wide characters stay
// whole.
TEST(RepoDrawTest, TitlesAreCutByCodePoints) {
    const std::string forty(40, 'a');
    EXPECT_EQ(repo::list_title(forty), forty);
    EXPECT_EQ(repo::list_title(forty + "b"), std::string(37, 'a') + "...");
    std::string accents, wide;
    for (int i = 0; i < 41; ++i) accents += "é";
    for (int i = 0; i < 40; ++i) wide += "日";
    std::string accents37;
    for (int i = 0; i < 37; ++i) accents37 += "é";
    EXPECT_EQ(repo::list_title(accents), accents37 + "...");
    EXPECT_EQ(repo::list_title(wide), wide);  // 80 columns, but 40 characters
}

// Assignee alice appears at the row's end. Colours are sampled at column 30, inside the title: a
// plain row is muted, the unsynced row is amber, and the cursor row is foreground on the surface
// colour. Row 3 is the list box's top border, drawn in accent because the list has focus.
TEST(RepoDrawTest, RowsShowFieldsAndStyles) {
    App app = repo_app();
    auto a = summary("tm-aaa", "First");
    a.assignee = "alice";
    show(app, {a, summary("tm-bbb", "Second"), summary("tm-ccc", "Third")});
    app.unsynced.insert("tm-bbb");
    app.issue_cursor = 2;
    term::TestBackend backend(200, 40);
    draw(app, backend);
    EXPECT_EQ(cells(backend, 0, kFirstListRow, 90),
              "│o tm-aaa       2    task   First                                            alice  "
              "     │");
    EXPECT_EQ(cells(backend, 0, 4, 30), "│  ID           Pri  Type   Ti");
    const auto style = [&](int row) { return backend.cell(30, row).style; };
    EXPECT_EQ(style(kFirstListRow).fg, palette::kMuted);
    EXPECT_EQ(style(kFirstListRow + 1).fg, palette::kAmber);
    EXPECT_EQ(style(kFirstListRow + 2).fg, palette::kForeground);
    EXPECT_EQ(style(kFirstListRow + 2).bg, palette::kSurface);
    EXPECT_EQ(backend.cell(0, 3).style.fg, palette::kAccent) << "the focused list's border";
    EXPECT_NE(backend.row(3).find(" Issues (3) "), std::string::npos);
}

// Only 12 issue rows fit, rows 6 to 17. Cursor 40 ends up on the last row, so the first visible
// index is 40 - 11 = 29, which is tm-129. With cursor 5 the view starts at index 0 again.
TEST(RepoDrawTest, ListKeepsTheSelectedRowOnScreen) {
    App app = repo_app();
    std::vector<rpc::IssueSummary> list;
    for (int i = 0; i < 50; ++i) list.push_back(summary("tm-" + std::to_string(100 + i), "t"));
    show(app, list);
    app.issue_cursor = 40;
    const auto rows = screen(app, 200, 20);
    // 20 rows: header 3, footer 1, box borders 2, title row and blank: 12 issue rows.
    EXPECT_NE(rows[17].find("tm-140"), std::string::npos);
    EXPECT_NE(rows[kFirstListRow].find("tm-129"), std::string::npos);
    app.issue_cursor = 5;
    EXPECT_NE(screen(app, 200, 20)[kFirstListRow].find("tm-100"), std::string::npos);
}

// The server tag "[t]" is shown only when show_server_column is set.
TEST(RepoDrawTest, HeaderNamesTheServerOnlyWithSeveralServers) {
    App app = repo_app();
    EXPECT_NE(screen(app)[0].find(" acme/widgets "), std::string::npos);
    EXPECT_EQ(screen(app)[0].find("[t]"), std::string::npos);
    app.show_server_column = true;
    EXPECT_NE(screen(app)[0].find(" [t] acme/widgets "), std::string::npos);
}

// The unsynced marker follows the ID and the status ends the first line. The description goes
// through the markdown renderer, so "# Head" becomes "Head" and backticks vanish. Implementation
// and comments appear only as summary lines with key hints.
TEST(RepoDrawTest, DetailSectionsInOrder) {
    App app = repo_app();
    auto s = summary("tm-abc", "A title", "in_progress");
    s.assignee = "bob";
    s.labels = {"ui", "perf"};
    s.blocked_by = {"tm-x1"};
    s.children = {"tm-c1", "tm-c2"};
    s.relates_to = {"tm-r"};
    s.description = "# Head\nSome `code` here";
    s.implementation = "done";
    s.comments = {comment("c1", "ann", "hi"), comment("c2", "bo", "yo")};
    app.unsynced.insert("tm-abc");
    EXPECT_EQ(
        plain(repo::detail_lines(app, s)),
        (std::vector<std::string>{
            "tm-abc (unsynced)  in_progress", "A title", "", "Priority: 2", "Type: task",
            "Assignee: bob", "Labels: ui, perf", "Blocked by: tm-x1", "Children: tm-c1, tm-c2",
            "Relates to: tm-r", "", "Description", "", "Head", "Some code here", "",
            "Implementation: (present)  [I to view/edit]", "Comments: (2)  [c to view]"}));
}

// A missing status reads "unknown", and empty property and description sections leave only their
// blank separators. The loop checks that the last span of the first line is the status in its
// colour, and the first span is the ID in accent bold.
TEST(RepoDrawTest, BareDetailAndStatusColours) {
    App app = repo_app();
    rpc::IssueSummary s;
    s.id = "tm-e";
    s.title = "Bare";
    EXPECT_EQ(plain(repo::detail_lines(app, s)),
              (std::vector<std::string>{"tm-e  unknown", "Bare", "", "",
                                        "Implementation: (none)  [I to add]",
                                        "Comments: (none)  [c to add]"}));
    const std::vector<std::pair<std::string, Color>> colours = {
        {"open", palette::kGreen},  {"in_progress", palette::kAmber},
        {"closed", palette::kDim},  {"wont_fix", palette::kDim},
        {"blocked", palette::kRed}, {"deferred", palette::kForeground}};
    for (const auto& [status, colour] : colours) {
        s.status = status;
        const auto head = repo::detail_lines(app, s)[0];
        EXPECT_EQ(head.spans.back().content, status);
        EXPECT_EQ(head.spans.back().style.foreground, colour) << status;
        EXPECT_EQ(head.spans.front().style, term::Style().fg(palette::kAccent).bold());
    }
}

// The selected comment starts with "▸ ", the others with two spaces. "(e to edit)" appears only
// when the author equals user_name. Bodies are indented four spaces and rendered as markdown, so
// "- item" gains its bullet prefix. The author span, index 1, is accent bold when selected and
// plain accent otherwise.
TEST(RepoDrawTest, CommentsMarkTheSelectedAndOnlyOwnAreEditable) {
    App app = repo_app();
    app.user_name = "ann";
    auto s = summary("tm-abc", "t");
    s.comments = {comment("c1", "ann", "first\n- item"), comment("c2", "bo", "second")};
    app.comment_cursor = 0;
    EXPECT_EQ(plain(repo::comment_lines(app, s)),
              (std::vector<std::string>{"▸ ann · 2024-02-03T04:05:06Z  (e to edit)", "    first",
                                        "      - item", "", "  bo · 2024-02-03T04:05:06Z",
                                        "    second"}));
    app.comment_cursor = 1;
    const auto lines = repo::comment_lines(app, s);
    EXPECT_EQ(lines[4].plain(), "▸ bo · 2024-02-03T04:05:06Z");
    EXPECT_EQ(lines[4].spans[1].style, term::Style().fg(palette::kAccent).bold());
    EXPECT_EQ(lines[0].spans[1].style, term::Style().fg(palette::kAccent));
}

TEST(RepoDrawTest, PanePlaceholders) {
    App app = repo_app();
    app.detail_focused = true;
    EXPECT_NE(screen(app)[4].find("No issue selected"), std::string::npos);
    show(app, {summary("tm-a", "t")});
    app.repo_pane = RepoPane::Comments;
    auto rows = screen(app);
    EXPECT_NE(rows[3].find(" Comments (q:back  a:add  e:edit) "), std::string::npos);
    EXPECT_NE(rows[4].find("No comments yet. Press 'a' to add one."), std::string::npos);
    app.repo_pane = RepoPane::Implementation;
    rows = screen(app);
    EXPECT_NE(rows[3].find(" Implementation (q:back  e:edit) "), std::string::npos);
    EXPECT_NE(rows[4].find("No implementation details. Press 'e' to add."), std::string::npos);
}

// A line takes at least one row, and its display width divided by the width, rounded up: 10
// columns gives 1 row, 11 gives 2, and six wide characters (12 columns) give 2. A width of 0
// counts one row per line. The total stops at 65535.
TEST(RepoDrawTest, RowEstimate) {
    using term::Line;
    const std::vector<Line> lines = {Line(""), Line(std::string(10, 'a')),
                                     Line(std::string(11, 'a')), Line("日日日日日日")};
    EXPECT_EQ(repo::estimate_rows(lines, 10), 1 + 1 + 2 + 2);
    EXPECT_EQ(repo::estimate_rows(lines, 0), 4);
    const std::vector<Line> long_text(70000, Line("x"));
    EXPECT_EQ(repo::estimate_rows(long_text, 10), 65535) << "saturates instead of wrapping";
}

TEST(RepoDrawTest, ScrollIsClampedToTheStoredMaximum) {
    App app = repo_app();
    auto s = summary("tm-a", "t");
    s.implementation.clear();
    for (int i = 0; i < 100; ++i) s.implementation += "line " + std::to_string(i) + "\n";
    show(app, {s});
    app.detail_focused = true;
    app.repo_pane = RepoPane::Implementation;
    app.detail_scroll = 5000;
    const auto rows = screen(app, 200, 30);
    // Inner height: 30 - header 3 - footer 1 - borders 2 = 24 rows.
    EXPECT_EQ(app.detail_scroll_max, 100 - 24);
    EXPECT_NE(rows[4].find("line 76"), std::string::npos);
    EXPECT_NE(rows[27].find("line 99"), std::string::npos);
}

// A fresh status message replaces the hint in green, padded to the width. Aged by two seconds, it
// is no longer shown. An error overrides a fresh status, is drawn in red, and starts at column 0
// with no leading space. Active search overrides both, showing the query with a "_" cursor in
// amber.
TEST(RepoDrawTest, FooterStates) {
    App app = repo_app();
    term::TestBackend backend(100, 20);
    const auto footer = [&] {
        draw(app, backend);
        return std::make_pair(cells(backend, 0, 19, 60), backend.cell(1, 19).style.fg);
    };
    EXPECT_EQ(footer().first.substr(0, 44), " j/k:nav  /:search  f:filter(Open)  ?:help  ");
    app.set_status("Description updated.");
    EXPECT_EQ(footer(), std::make_pair(std::string(" Description updated.").append(39, ' '),
                                       palette::kGreen));
    app.status_message->set_at -= std::chrono::seconds(2);
    EXPECT_EQ(footer().first.substr(0, 10), " j/k:nav  ");
    app.set_status("fresh");
    app.error = "Failed to load issues";
    EXPECT_EQ(footer().second, palette::kRed);
    EXPECT_EQ(footer().first.substr(0, 21), "Failed to load issues");
    app.search_active = true;
    app.search_query = "ab";
    EXPECT_EQ(footer(), std::make_pair(std::string(" /ab_ ").append(54, ' '), palette::kAmber));
}

// The hint names the current filter and adds "~N" only when there are unsynced issues. It is drawn
// dim. The Comments and Implementation panes each have their own hint text.
TEST(RepoDrawTest, HintByPane) {
    App app = repo_app();
    EXPECT_EQ(repo::hint_span(app).content, " j/k:nav  /:search  f:filter(Open)  ?:help");
    app.unsynced = {"a", "b", "c"};
    app.status_filter = StatusFilter::Closed;
    EXPECT_EQ(repo::hint_span(app).content, " j/k:nav  /:search  f:filter(Closed)  ~3  ?:help");
    EXPECT_EQ(repo::hint_span(app).style.foreground, palette::kDim);
    app.repo_pane = RepoPane::Comments;
    EXPECT_EQ(repo::hint_span(app).content, " q:back  j/k:nav  a:add  e:edit  ?:help");
    app.repo_pane = RepoPane::Implementation;
    EXPECT_EQ(repo::hint_span(app).content, " q:back  j/k:scroll  e:edit  ?:help");
}

// In each pane the help popup's heading sits on the row directly below the "┌ Help " title and in
// the same column. Each pane shows its own heading and key lines.
TEST(RepoDrawTest, HelpPopupPerPane) {
    const std::vector<std::tuple<RepoPane, std::string, std::string>> cases = {
        {RepoPane::Detail, "Issue Detail", "  q / Esc   Back (detail→list→dashboard)"},
        {RepoPane::Comments, "Comments", "            (only your own comments)"},
        {RepoPane::Implementation, "Implementation", "  j / k     Scroll"}};
    for (const auto& [pane, first, other] : cases) {
        App app = repo_app();
        app.repo_pane = pane;
        app.help_open = true;
        term::TestBackend backend(100, 40);
        draw(app, backend);
        const auto title = find_text(backend, "┌ Help ");
        const auto head = find_text(backend, "│" + first);
        ASSERT_GE(title.first, 0);
        EXPECT_EQ(head.first, title.first + 1) << first;
        EXPECT_EQ(head.second, title.second);
        EXPECT_GE(find_text(backend, other).first, 0) << other;
        EXPECT_GE(find_text(backend, "Press any key to close").first, 0);
    }
}

// With 14 rows the popup starts at row 3, the top of the body, and the closing line "Press any key
// to close" is cut off.
TEST(RepoDrawTest, HelpOnALowBodyIsCut) {
    App app = repo_app();
    app.help_open = true;
    term::TestBackend backend(100, 14);  // body of 10 rows
    draw(app, backend);
    EXPECT_EQ(find_text(backend, "┌ Help ").first, 3);
    EXPECT_EQ(find_text(backend, "Press any key to close").first, -1);
    EXPECT_GE(find_text(backend, "  f         Filter by status").first, 0);
}

// Fields sit on rows y+1, y+3 and y+5 with blank rows between. The "_" cursor follows the title
// only while field 0 has focus. The focused field's label is accent and the other labels are dim.
TEST(RepoDrawTest, NewIssueForm) {
    App app = repo_app();
    app.new_issue_open = true;
    app.new_issue_form = NewIssueForm{"Fix it", "bug", "1"};
    term::TestBackend backend(100, 30);
    draw(app, backend);
    const auto [y, x] = find_text(backend, "┌ New Issue ");
    ASSERT_GE(y, 0);
    EXPECT_EQ(cells(backend, x + 1, y + 1, 30), "  Title:    Fix it_           ");
    EXPECT_NE(backend.row(y + 3).find("  Type:     bug (←/→ to cycle)"), std::string::npos);
    EXPECT_NE(backend.row(y + 5).find("  Priority: 1 (←/→ to cycle)"), std::string::npos);
    EXPECT_NE(backend.row(y + 7).find("  Enter: open editor for description"), std::string::npos);
    EXPECT_NE(backend.row(y + 8).find("  Esc: cancel"), std::string::npos);
    EXPECT_EQ(backend.cell(x + 3, y + 1).style.fg, palette::kAccent);
    app.new_issue_field = 1;
    draw(app, backend);
    EXPECT_EQ(cells(backend, x + 1, y + 1, 30), "  Title:    Fix it            ");
    EXPECT_EQ(backend.cell(x + 3, y + 3).style.fg, palette::kAccent);
    EXPECT_EQ(backend.cell(x + 3, y + 1).style.fg, palette::kDim);
}

// The current filter (Closed) is marked with "*". The cursor row, index 2 (All), has an accent
// background. The rows around it keep the foreground colour.
TEST(RepoDrawTest, FilterPopupSitsInsideTheList) {
    App app = repo_app();
    app.filter_popup_open = true;
    app.status_filter = StatusFilter::Closed;
    app.filter_cursor = 2;
    term::TestBackend backend(100, 30);
    draw(app, backend);
    // List pane at (0, 3); popup at (1, 4), 20 wide, 5 high.
    EXPECT_EQ(cells(backend, 1, 4, 20), "┌ Filter ──────────┐");
    EXPECT_EQ(cells(backend, 2, 5, 18), "   Open           ");
    EXPECT_EQ(cells(backend, 2, 6, 18), " * Closed         ");
    EXPECT_EQ(cells(backend, 2, 7, 18), "   All            ");
    EXPECT_EQ(cells(backend, 1, 8, 20), "└──────────────────┘");
    EXPECT_EQ(backend.cell(15, 7).style.bg, palette::kAccent);
    EXPECT_EQ(backend.cell(15, 7).style.fg, Color::rgb(26, 27, 38));
    EXPECT_EQ(backend.cell(15, 6).style.fg, palette::kForeground);
}

}  // namespace
}  // namespace telmoro::tui
