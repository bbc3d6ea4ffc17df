// The Dashboard, Admin and Servers screens drawn on the test backend.
#include <gtest/gtest.h>

#include <fstream>

#include "config/config.hpp"
#include "dashboard_app_helpers.hpp"
#include "support/temp_git.hpp"
#include "tui/palette.hpp"
#include "tui/screens/chrome.hpp"

namespace telmoro::tui {
namespace {

using testing::draw_app;
using testing::empty_app;
namespace pal = palette;

// The screen's text from column x, `n` cells wide.
std::string cells(const term::TestBackend& b, int y, int x, int n) {
    // Concatenates the symbol of each cell in columns x to x+n-1 of row y, so a multi-byte
    // character takes one cell but several bytes of the result, and blank cells come out as
    // spaces.
    std::string out;
    for (int i = x; i < x + n; ++i) out += b.cell(i, y).symbol.view();
    return out;
}

// Row of the screen whose text contains `text`, or -1.
int row_with(const term::TestBackend& b, std::string_view text) {
    // Scans rows from the top, so the first matching row wins; tests compare against -1 to assert
    // that a text appears nowhere on the screen.
    const auto rows = b.rows();
    for (std::size_t y = 0; y < rows.size(); ++y)
        if (rows[y].find(text) != std::string::npos) return static_cast<int>(y);
    return -1;
}

// The row begins with `text`.
::testing::AssertionResult starts_with(const std::string& row, std::string_view text) {
    // Returning an AssertionResult lets a failing EXPECT_TRUE print the whole row instead of only
    // "false".
    if (row.starts_with(text)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "row: \"" << row << "\"";
}

// The message names the cell, so a failure can be located when several cells of a row are checked.
void expect_colors(const term::TestBackend& b, int x, int y, term::Color fg, term::Color bg) {
    EXPECT_EQ(b.cell(x, y).style.fg, fg) << "at " << x << "," << y;
    EXPECT_EQ(b.cell(x, y).style.bg, bg) << "at " << x << "," << y;
}

// Rows of the tables: header 0-2, top border 3, titles 4, an empty row 5.
constexpr int kTitles = 4;
// Row 5 under the titles stays empty, so item k of an unscrolled list is drawn at kFirstItem + k.
constexpr int kFirstItem = 6;

// Pushes straight into dashboard_repos under the server alias with no fetch; the slug is "o/" plus
// the name, while the Name column shows display_name.
void add_repo(App& app, const std::string& alias, const std::string& name, std::string status,
              std::int64_t open = 3, std::int64_t total = 7) {
    rpc::RepoSummary repo;
    repo.slug = "o/" + name;
    repo.display_name = name;
    repo.status = std::move(status);
    repo.open_count = open;
    repo.total_count = total;
    app.dashboard_repos.emplace_back(alias, std::move(repo));
}

// With show_server_column left false the table has no Server column even though each repo carries
// an alias, and the alias never appears as "[srv]".
TEST(DashboardDraw, OneServerHasFourColumnsNameTakingForty) {
    App app = empty_app();
    add_repo(app, "srv", "alpha", "synced");
    add_repo(app, "srv", "beta", "");
    const auto b = draw_app(app, 100, 20);
    EXPECT_NE(b->row(0).find(" Telmoro "), std::string::npos);
    EXPECT_NE(b->row(3).find(" Repositories "), std::string::npos);
    // The box leaves 98 columns: Name 39, then Open, Total, Status one apart.
    EXPECT_EQ(cells(*b, kTitles, 1, 4), "Name");
    // Name fills columns 1 to 39 and a one-cell gap follows, so Open starts at 41; Open and Total
    // are each six wide plus a gap, giving 41, 48 and 55.
    EXPECT_EQ(cells(*b, kTitles, 41, 4), "Open");
    EXPECT_EQ(cells(*b, kTitles, 48, 5), "Total");
    EXPECT_EQ(cells(*b, kTitles, 55, 6), "Status");
    EXPECT_EQ(row_with(*b, "Server"), -1);
    EXPECT_EQ(cells(*b, kFirstItem, 1, 5), "alpha");
    EXPECT_EQ(cells(*b, kFirstItem, 41, 1), "3");
    EXPECT_EQ(cells(*b, kFirstItem, 48, 1), "7");
    EXPECT_EQ(cells(*b, kFirstItem, 55, 6), "synced");
    // An empty status is drawn as "- ".
    EXPECT_EQ(cells(*b, kFirstItem + 1, 55, 2), "- ");
    EXPECT_EQ(row_with(*b, "[srv]"), -1);

    // Column titles are muted and bold.
    EXPECT_EQ(b->cell(1, kTitles).style.fg, pal::kMuted);
    EXPECT_TRUE(b->cell(1, kTitles).style.modifiers & term::kBold);
    // Cursor row 0 is drawn in foreground on surface across the whole row, as column 90 past the
    // Status text shows; the unselected row below is muted on the background.
    expect_colors(*b, 1, kFirstItem, pal::kForeground, pal::kSurface);
    expect_colors(*b, 90, kFirstItem, pal::kForeground, pal::kSurface);
    expect_colors(*b, 1, kFirstItem + 1, pal::kMuted, pal::kBackground);
    // Column 0 of row 3 is the box's top-left border.
    EXPECT_EQ(b->cell(0, 3).style.fg, pal::kBorder);
}

// Setting show_server_column directly inserts a Server column after a 30-wide Name, so Server
// starts at 31 and Open moves from 41 to 47.
TEST(DashboardDraw, TwoServersAddTheServerColumnNameTakingThirty) {
    App app = empty_app();
    app.show_server_column = true;
    add_repo(app, "one", "alpha", "ok");
    add_repo(app, "two", "beta", "ok");
    app.dashboard_cursor = 1;
    const auto b = draw_app(app, 100, 20);
    EXPECT_EQ(cells(*b, kTitles, 31, 6), "Server");
    EXPECT_EQ(cells(*b, kTitles, 47, 4), "Open");
    EXPECT_EQ(cells(*b, kFirstItem, 31, 5), "[one]");
    EXPECT_EQ(cells(*b, kFirstItem + 1, 31, 5), "[two]");
    // The alias cell takes its row's colours: muted on unselected row 0, foreground on surface on
    // cursor row 1.
    expect_colors(*b, 31, kFirstItem, pal::kMuted, pal::kBackground);
    expect_colors(*b, 31, kFirstItem + 1, pal::kForeground, pal::kSurface);
}

// Height 12 puts the footer on the last row, 11.
TEST(DashboardDraw, FooterShowsTheErrorElseTheHint) {
    App app = empty_app();
    auto b = draw_app(app, 100, 12);
    EXPECT_TRUE(starts_with(
        b->row(11), " q:quit  j/k:navigate  Enter:open  a:admin  s:servers  r:refresh  /:search "));
    EXPECT_EQ(b->cell(1, 11).style.fg, pal::kDim);
    // An empty list still shows the box and the column titles.
    EXPECT_EQ(cells(*b, kTitles, 1, 4), "Name");
    // With no repos the first item row holds only spaces and the box's vertical borders.
    EXPECT_EQ(b->row(kFirstItem).find_first_not_of(" │"), std::string::npos);

    // The error replaces the hint; it starts at column 0 without the hint's leading space and is
    // red.
    app.error = "Failed to load repos from: srv";
    b = draw_app(app, 100, 12);
    EXPECT_TRUE(starts_with(b->row(11), "Failed to load repos from: srv "));
    EXPECT_EQ(b->cell(0, 11).style.fg, pal::kRed);
}

TEST(DashboardDraw, SelectionBelowTheBodyScrollsJustIntoView) {
    App app = empty_app();
    for (int i = 0; i < 30; ++i) add_repo(app, "srv", "repo-" + std::to_string(i), "ok");
    // 20 rows: body 16, inside the box 14, of which 12 for items.
    app.dashboard_cursor = 11;
    auto b = draw_app(app, 60, 20);
    EXPECT_EQ(cells(*b, kFirstItem, 1, 7), "repo-0 ");
    EXPECT_EQ(cells(*b, kFirstItem + 11, 1, 7), "repo-11");

    // Cursor 20 is below the page, so the list scrolls only until the cursor is the last visible
    // item: top = 20 - 11 = 9, showing repo-9 to repo-20; the space after "repo-9" is the blank
    // cell after the shorter name.
    app.dashboard_cursor = 20;
    b = draw_app(app, 60, 20);
    EXPECT_EQ(cells(*b, kFirstItem, 1, 7), "repo-9 ");
    EXPECT_EQ(cells(*b, kFirstItem + 11, 1, 7), "repo-20");
    expect_colors(*b, 1, kFirstItem + 11, pal::kForeground, pal::kSurface);
    // Nothing past the cursor row is drawn.
    EXPECT_EQ(row_with(*b, "repo-21"), -1);
}

// The name mixes an escape sequence, bidi overrides and isolates and a C1 control; only those
// characters are removed, so the printable "[31m" left of the escape sequence still shows.
TEST(DashboardDraw, ControlAndBidiCharactersFromServersAreDropped) {
    App app = empty_app();
    add_repo(app, "srv", "ev\x1b[31mil\u202Egnp.exe\u2066x\u2069\u0085!", "ok");
    const auto b = draw_app(app, 80, 12);
    EXPECT_EQ(cells(*b, kFirstItem, 1, 18), "ev[31milgnp.exex! ");
    // Checks the bytes sent to the terminal, not only the cells, so the bidi characters are not
    // emitted at all.
    EXPECT_EQ(b->written().find("\u202E"), std::string::npos);
    EXPECT_EQ(b->written().find("\u2066"), std::string::npos);
}

// has_pat_override is tied to !enabled, so disabled rows show PAT "yes" and enabled rows "no".
rpc::AdminRepoSummary admin_repo(std::int64_t id, std::string slug, bool enabled,
                                 std::string status) {
    rpc::AdminRepoSummary r;
    r.id = id;
    r.slug = std::move(slug);
    r.sync_branch = "telmoro-sync";
    r.enabled = enabled;
    r.has_pat_override = !enabled;
    r.status = std::move(status);
    return r;
}

TEST(AdminDraw, TableRowsAndStyles) {
    App app = empty_app();
    // Assigning the view draws the Admin screen without any key press.
    app.view = View{View::Admin{}};
    app.admin_repos = {admin_repo(7, "o/on", true, "synced"), admin_repo(12, "o/off", false, ""),
                       admin_repo(13, "o/off2", false, "x")};
    app.admin_cursor = 2;
    const auto b = draw_app(app, 100, 20);
    EXPECT_NE(b->row(0).find(" Admin: Repositories "), std::string::npos);
    // The box title counts admin_repos.
    EXPECT_NE(b->row(3).find(" Repos (3) "), std::string::npos);
    const int y = kFirstItem;
    // ID 4, Slug the 51 columns left, Branch 16, Enabled 8, PAT 4, Status 10.
    EXPECT_EQ(cells(*b, kTitles, 1, 2), "ID");
    // 4+51+16+8+4+10 = 93 plus five one-cell gaps fill the 98 inner columns, so columns start at
    // 1, 6, 58, 75, 84 and 89.
    EXPECT_EQ(cells(*b, kTitles, 6, 4), "Slug");
    EXPECT_EQ(cells(*b, kTitles, 58, 6), "Branch");
    EXPECT_EQ(cells(*b, kTitles, 75, 7), "Enabled");
    EXPECT_EQ(cells(*b, kTitles, 84, 3), "PAT");
    EXPECT_EQ(cells(*b, kTitles, 89, 6), "Status");
    // Short values are padded to their column width, so "7" is followed by a blank cell.
    EXPECT_EQ(cells(*b, y, 1, 2), "7 ");
    EXPECT_EQ(cells(*b, y, 6, 4), "o/on");
    EXPECT_EQ(cells(*b, y, 58, 12), "telmoro-sync");
    EXPECT_EQ(cells(*b, y, 75, 3), "yes");
    EXPECT_EQ(cells(*b, y, 84, 3), "no ");
    EXPECT_EQ(cells(*b, y, 89, 6), "synced");
    EXPECT_EQ(cells(*b, y + 1, 75, 3), "no ");
    EXPECT_EQ(cells(*b, y + 1, 84, 3), "yes");
    EXPECT_EQ(cells(*b, y + 1, 89, 2), "- ");
    // Unselected enabled rows are muted, unselected disabled rows dim, and the cursor row (index
    // 2) takes the highlight although it is disabled.
    expect_colors(*b, 6, y, pal::kMuted, pal::kBackground);
    expect_colors(*b, 6, y + 1, pal::kDim, pal::kBackground);
    expect_colors(*b, 6, y + 2, pal::kForeground, pal::kSurface);
}

TEST(AdminDraw, FooterByState) {
    App app = empty_app();
    app.view = View{View::Admin{}};
    // Draws a fresh 10-row frame on each call and returns footer row 9 with the foreground of
    // column 1.
    auto footer = [&](App& a) {
        const auto b = draw_app(a, 100, 10);
        return std::pair(b->row(9), b->cell(1, 9).style.fg);
    };
    EXPECT_TRUE(starts_with(
        footer(app).first,
        " q/Esc:back  j/k:navigate  a:add  e:edit  d:disable/restore  D:delete  r:refresh "));
    EXPECT_EQ(footer(app).second, pal::kDim);
    // An empty list still draws the box, with a zero count.
    EXPECT_NE(draw_app(app, 100, 10)->row(3).find(" Repos (0) "), std::string::npos);
    app.error = "Error: denied";
    EXPECT_TRUE(starts_with(footer(app).first, "Error: denied "));
    EXPECT_EQ(footer(app).second, pal::kRed);
    // The message is set while the error is still set, so a message outranks an error, and it is
    // green.
    app.admin_message = "Deleted: o/r";
    EXPECT_TRUE(starts_with(footer(app).first, "Deleted: o/r "));
    EXPECT_EQ(footer(app).second, pal::kGreen);
    // An open form outranks both and shows the form's key hint in dim.
    app.admin_form_open = true;
    EXPECT_TRUE(starts_with(footer(app).first, " Tab:next field  Enter:submit  Esc:cancel "));
    EXPECT_EQ(footer(app).second, pal::kDim);
}

// Each test gets a temporary HOME holding a saved two-server config whose active server is "b".
class ServersDraw : public ::testing::Test {
  protected:
    // Runs after the members are built, so save_config writes under the temporary HOME that env_
    // has set.
    void SetUp() override {
        config::MultiConfig config;
        config.active = "b";
        config.servers["a"] = {"https://a.example", "", ""};
        config.servers["b"] = {"https://b.example", "", ""};
        ASSERT_TRUE(config::save_config(config).has_value());
    }
    // Only "a" gets a gRPC client; the tests show rows for aliases that exist only in the health
    // map, with URLs taken from the client or from the saved config.
    static App app_with(std::map<std::string, ServerHealth> health) {
        std::map<std::string, rpc::GrpcClient> clients;
        clients.emplace("a", rpc::GrpcClient{"https://a.connected", "a", nullptr});
        App app(std::move(clients), {}, std::nullopt);
        app.server_health = std::move(health);
        app.view = View{View::Servers{}};
        return app;
    }
    // home_ must stay declared before env_: members are initialized in declaration order and env_
    // reads home_'s path.
    test::TempDir home_;
    test::ScopedEnv env_{"HOME", home_.path().string()};
};

TEST_F(ServersDraw, RowsFromClientsHealthAndConfig) {
    App app = app_with({{"a", ServerHealth{ServerHealth::Ok{}}},
                        {"b", ServerHealth{ServerHealth::AuthExpired{"expired"}}},
                        {"c", ServerHealth{ServerHealth::Error{"twenty-five bytes exactly"}}},
                        {"d", ServerHealth{ServerHealth::Error{"twenty-six bytes of error"}}},
                        {"e", ServerHealth{ServerHealth::Error{"twenty-one bytes and é"}}},
                        {"f", ServerHealth{}}});
    // Cursor on "b", the second alias in the map's sorted order a to f.
    app.server_cursor = 1;
    const auto b = draw_app(app, 100, 20);
    EXPECT_NE(b->row(0).find(" Servers "), std::string::npos);
    // The count is six because aliases c to f appear only in the health map.
    EXPECT_NE(b->row(3).find(" 6 servers "), std::string::npos);
    // Marker 2, Alias 15, URL takes the rest, Auth 5, Status 15.
    const int y = kFirstItem;
    EXPECT_EQ(cells(*b, kTitles, 4, 5), "Alias");
    EXPECT_EQ(cells(*b, kTitles, 20, 3), "URL");
    EXPECT_EQ(cells(*b, kTitles, 78, 4), "Auth");
    EXPECT_EQ(cells(*b, kTitles, 84, 6), "Status");
    // Row "a" has a blank marker cell, the alias at column 4 and the URL from column 20.
    EXPECT_EQ(cells(*b, y, 1, 22), "   a               htt");
    EXPECT_EQ(cells(*b, y, 20, 19), "https://a.connected");
    // "*" marks the config's active server "b", whose URL comes from the config because it has no
    // client.
    EXPECT_EQ(cells(*b, y + 1, 1, 1), "*");
    EXPECT_EQ(cells(*b, y + 1, 20, 17), "https://b.example");
    // "c" has neither a client nor a config entry, so its URL cells are empty.
    EXPECT_EQ(cells(*b, y + 2, 20, 2), "  ");
    // Auth is a green "yes" only for the alias with a client.
    EXPECT_EQ(cells(*b, y, 78, 3), "yes");
    EXPECT_EQ(b->cell(78, y).style.fg, pal::kGreen);
    EXPECT_EQ(cells(*b, y + 1, 78, 3), "no ");
    EXPECT_EQ(b->cell(78, y + 1).style.fg, pal::kDim);
    EXPECT_EQ(b->cell(78, y + 1).style.bg, pal::kSurface);
    EXPECT_EQ(cells(*b, y, 84, 3), "ok ");
    EXPECT_EQ(b->cell(84, y).style.fg, pal::kGreen);
    EXPECT_EQ(cells(*b, y + 1, 84, 13), "auth expired ");
    EXPECT_EQ(b->cell(84, y + 1).style.fg, pal::kRed);
    // The 25-byte error passes shorten_bytes unchanged and is then clipped by the 15-wide Status
    // column.
    EXPECT_EQ(cells(*b, y + 2, 84, 15), "twenty-five byt");
    EXPECT_EQ(b->row(y + 2).find("twenty-five bytes exactly"), std::string::npos);
    EXPECT_EQ(b->cell(84, y + 2).style.fg, pal::kRed);
    expect_colors(*b, 4, y + 2, pal::kMuted, pal::kBackground);
    expect_colors(*b, 4, y + 1, pal::kForeground, pal::kSurface);
    // Row y+5 is "f", whose default ServerHealth is shown as a dim "...".
    EXPECT_EQ(cells(*b, y + 5, 84, 4), "... ");
    EXPECT_EQ(b->cell(84, y + 5).style.fg, pal::kDim);
}

TEST(ServersStatus, LongErrorsAreCutToTwentyTwoBytesAtACharacterBoundary) {
    const std::pair<std::string, std::string> cases[] = {
        {"twenty-five bytes exactl", "twenty-five bytes exactl"},
        {"twenty-five bytes exactly", "twenty-five bytes exactly"},
        {"twenty-six bytes of errors", "twenty-six bytes of er..."},
        // "é" takes bytes 21 and 22: the cut moves back before it.
        {"twenty-one bytes and é!!!", "twenty-one bytes and ..."},
        {"", ""},
    };
    // shorten_bytes(text, 25, 22) keeps text of at most 25 bytes; longer text keeps its first 22
    // bytes, moved back to a character boundary, plus "...": the 26 bytes of "twenty-six bytes of
    // errors" become "twenty-six bytes of er...".
    for (const auto& [text, shown] : cases) EXPECT_EQ(chrome::shorten_bytes(text, 25, 22), shown);
}

TEST_F(ServersDraw, UnreadableConfigMarksNothingAndLeavesUrlsEmpty) {
    const auto path = home_.path() / "Library" / "Application Support" / "telmoro" / "config.toml";
    // Overwrites the config that SetUp saved with text that does not parse as TOML.
    std::ofstream(path, std::ios::trunc) << "this is [not toml";
    App app = app_with({{"a", ServerHealth{}}, {"b", ServerHealth{}}});
    const auto b = draw_app(app, 100, 20);
    // With the config unreadable no server is marked active and "b" gets no URL, while "a" keeps
    // the URL of its client.
    EXPECT_EQ(cells(*b, kFirstItem + 1, 1, 1), " ");
    EXPECT_EQ(cells(*b, kFirstItem, 20, 19), "https://a.connected");
    EXPECT_EQ(cells(*b, kFirstItem + 1, 4, 1), "b");
    EXPECT_EQ(cells(*b, kFirstItem + 1, 20, 5), "     ");
}

TEST_F(ServersDraw, FooterByState) {
    App app = app_with({{"a", ServerHealth{}}});
    auto footer = [&] {
        const auto b = draw_app(app, 100, 10);
        return std::pair(b->row(9), b->cell(1, 9).style.fg);
    };
    // The servers screen's footer ignores app.error.
    app.error = "not shown here";
    EXPECT_TRUE(starts_with(footer().first,
                            " q:back  j/k:nav  a:add  d:remove  r:rename  l:login  L:logout  "
                            "p:password  Enter:set active "));
    EXPECT_EQ(footer().second, pal::kDim);
    // Each later step leaves the earlier flags set, so the order shows precedence: form over
    // rename over remove confirmation over message over hint.
    app.server_message = "Active server: a";
    EXPECT_TRUE(starts_with(footer().first, " Active server: a "));
    EXPECT_EQ(footer().second, pal::kGreen);
    app.confirm_remove_open = true;
    EXPECT_TRUE(starts_with(footer().first, " Remove this server? y:yes  any other key:cancel "));
    EXPECT_EQ(footer().second, pal::kRed);
    app.rename_open = true;
    app.rename_input = "new";
    // The rename footer echoes rename_input followed by "|" and is amber.
    EXPECT_TRUE(starts_with(footer().first, " Rename: new|  Enter:confirm  Esc:cancel "));
    EXPECT_EQ(footer().second, pal::kAmber);
    app.server_form_open = true;
    EXPECT_TRUE(starts_with(footer().first, " Tab:next  Enter:submit  Esc:cancel "));
    EXPECT_EQ(footer().second, pal::kDim);
}

}  // namespace
}  // namespace telmoro::tui
