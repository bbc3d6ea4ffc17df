// The popups of the Servers and Admin screens drawn into the test backend.
#include "tui/screens/servers_popups.hpp"

#include <gtest/gtest.h>

#include "draw_helpers.hpp"
#include "tui/app/app.hpp"
#include "tui/palette.hpp"
#include "tui/screens/admin_popups.hpp"
#include "tui/term/test_backend.hpp"

namespace telmoro::tui::testing {
namespace {

using term::TestBackend;

// The body of an 80 × 24 screen: below the 3-row header, above the footer.
constexpr term::Rect kBody{0, 3, 80, 20};

// An App with no clients and one health entry "t". That entry gives row 0 a name the remove
// confirmation can show.
App make_app() {
    App app({}, {}, std::nullopt);
    app.server_health["t"] = ServerHealth{};
    return app;
}

// Holds an 80 × 24 backend. at() joins cell symbols, so each box-drawing character counts as one
// column.
struct Drawn {
    TestBackend backend{80, 24};
    std::string row(int y) const { return backend.row(y); }
    // `n` columns of row `y` from column `x`.
    std::string at(int x, int y, int n) const {
        std::string out;
        for (int i = 0; i < n; ++i) out += backend.cell(x + i, y).symbol.view();
        return out;
    }
    term::Color fg(int x, int y) const { return backend.cell(x, y).style.fg; }
    term::Modifiers mods(int x, int y) const { return backend.cell(x, y).style.modifiers; }
};

// Paints one frame with the given callback. The result is returned in a unique_ptr, so the drawn
// backend can be inspected after the terminal is gone.
template <class Draw>
std::unique_ptr<Drawn> draw(Draw&& paint) {
    auto d = std::make_unique<Drawn>();
    auto terminal = term::Terminal::create(d->backend);
    EXPECT_TRUE(terminal.has_value());
    EXPECT_TRUE(terminal->draw([&](term::Frame& f) { paint(f); }).has_value());
    return d;
}

TEST(ServersPopupsTest, AddServerFormWithFocusAndPlaceholder) {
    App app = make_app();
    app.server_form_open = true;
    // Field 0 is focused by default, and the URL is still empty.
    const auto d = draw([&](term::Frame& f) { servers::draw_popups(f, kBody, app); });
    // 60 × 8, centred: columns 10–69, rows 9–16.
    EXPECT_EQ(d->at(10, 9, 14), "┌ Add Server ─");
    EXPECT_EQ(d->fg(10, 9), palette::kAccent);
    EXPECT_EQ(d->at(11, 10, 16), "Server URL:    |");
    EXPECT_EQ(d->fg(11, 10), palette::kDim);
    // Values start at column 26: the label column 11 plus its 15-column label. The focused empty
    // field shows only the cursor, in the foreground colour.
    EXPECT_EQ(d->fg(26, 10), palette::kForeground);
    EXPECT_EQ(d->at(11, 12, 38), "Alias:         (auto-derived from URL)");
    EXPECT_EQ(d->fg(26, 12), palette::kDim);
    // The empty, unfocused alias shows the placeholder, dim and italic.
    EXPECT_TRUE(d->mods(26, 12) & term::kItalic);
    // The cell on the row between the fields is filled with the popup's surface colour.
    EXPECT_EQ(d->backend.cell(30, 11).style.bg, palette::kSurface);

    app.server_form = ServerForm{"https://x.example", "x"};
    app.server_form_field = 1;
    const auto typed = draw([&](term::Frame& f) { servers::draw_popups(f, kBody, app); });
    EXPECT_EQ(typed->at(11, 10, 32), "Server URL:    https://x.example");
    // With focus on the alias, the URL value is drawn muted and the cursor moves to the alias.
    EXPECT_EQ(typed->fg(26, 10), palette::kMuted);
    EXPECT_EQ(typed->at(11, 12, 17), "Alias:         x|");
}

TEST(ServersPopupsTest, RemoveConfirmationCoversTheAddForm) {
    App app = make_app();
    app.server_form_open = true;
    app.confirm_remove_open = true;
    const auto d = draw([&](term::Frame& f) { servers::draw_popups(f, kBody, app); });
    // 50 × 5 at columns 15–64, rows 10–14, red border.
    EXPECT_EQ(d->at(15, 10, 18), "┌ Confirm Remove ─");
    EXPECT_EQ(d->fg(15, 10), palette::kRed);
    EXPECT_EQ(d->at(16, 11, 22), "Remove server t? (y/n)");
    // Column 30 is 16 plus the 14 characters of "Remove server ", where the alias begins in accent
    // bold.
    EXPECT_EQ(d->fg(30, 11), palette::kAccent);
    EXPECT_TRUE(d->mods(30, 11) & term::kBold);
    // The add form is still seen around it.
    EXPECT_EQ(d->at(10, 9, 14), "┌ Add Server ─");
}

TEST(ServersPopupsTest, RenameDialogAndAnUnknownSelection) {
    App app = make_app();
    app.rename_open = true;
    app.rename_input = "prod";
    const auto d = draw([&](term::Frame& f) { servers::draw_popups(f, kBody, app); });
    // 45 × 5: left column (80 − 45) / 2 = 17.
    EXPECT_EQ(d->at(17, 10, 17), "┌ Rename Server ─");
    EXPECT_EQ(d->at(18, 11, 16), "New alias: prod|");

    app.rename_open = false;
    app.confirm_remove_open = true;
    app.server_cursor = 5;
    const auto none = draw([&](term::Frame& f) { servers::draw_popups(f, kBody, app); });
    EXPECT_EQ(none->at(16, 11, 22), "Remove server ?? (y/n)");
}

TEST(ServersPopupsTest, PopupsOnATinyScreenStayInsideTheFrame) {
    App app = make_app();
    app.rename_open = true;
    app.confirm_remove_open = true;
    app.server_form_open = true;
    TestBackend backend(12, 6);
    auto terminal = term::Terminal::create(backend);
    ASSERT_TRUE(terminal.has_value());
    EXPECT_TRUE(terminal
                    ->draw([&](term::Frame& f) {
                        // The body is only 12 × 2 at row 3, yet all three popups are drawn.
                        // Drawing succeeds, and row 0 above the body stays blank.
                        servers::draw_popups(f, term::Rect{0, 3, 12, 2}, app);
                    })
                    .has_value());
    EXPECT_EQ(backend.row(0), std::string(12, ' '));
}

TEST(AdminFormDrawTest, AddFormMasksThePat) {
    App app = make_app();
    app.admin_form_open = true;
    // The fields map as: empty URL, name "Mine", empty branch, empty JSONL file, and PAT "abc".
    // Field 4, the PAT, is focused.
    app.admin_form = AdminForm{"", "Mine", "", "", "abc"};
    app.admin_form_field = 4;
    const auto d = draw([&](term::Frame& f) { admin::draw_popups(f, kBody, app); });
    // 60 × 14: rows 6–19.
    EXPECT_EQ(d->at(10, 6, 18), "┌ Add Repository ─");
    EXPECT_EQ(d->at(11, 7, 44), "GitHub URL:    https://github.com/owner/repo");
    EXPECT_EQ(d->at(11, 9, 19), "Display Name:  Mine");
    EXPECT_EQ(d->fg(26, 9), palette::kMuted);
    EXPECT_EQ(d->at(11, 11, 45), "Sync Branch:   auto-detected from config.yaml");
    EXPECT_EQ(d->at(11, 13, 27), "JSONL File:    issues.jsonl");
    // The focused PAT shows one star per byte plus the cursor, and the raw text never appears on
    // its row.
    EXPECT_EQ(d->at(11, 15, 19), "PAT:           ***|");
    EXPECT_EQ(d->row(15).find("abc"), std::string::npos);

    app.admin_form_field = 1;
    app.admin_form.pat = "tok\xC3\xA4";  // five bytes, five stars
    const auto unfocused = draw([&](term::Frame& f) { admin::draw_popups(f, kBody, app); });
    EXPECT_EQ(unfocused->at(11, 15, 20), "PAT:           *****");
    // The unfocused PAT is drawn muted.
    EXPECT_EQ(unfocused->fg(26, 15), palette::kMuted);
    app.admin_form.pat.clear();
    const auto empty = draw([&](term::Frame& f) { admin::draw_popups(f, kBody, app); });
    // An empty PAT shows the placeholder instead of stars.
    EXPECT_EQ(empty->at(11, 15, 52), "PAT:           ghp_... (optional, for private repos)");
}

TEST(AdminFormDrawTest, EditFormShowsTheSlugDimAndNoTokenSlot) {
    App app = make_app();
    app.admin_form_open = true;
    // Setting an edit id switches to the edit form, which is two rows shorter.
    app.admin_edit_id = 7;
    app.admin_form = AdminForm{"org/a", "A", "main", "", ""};
    app.admin_form_field = 1;
    const auto d = draw([&](term::Frame& f) { admin::draw_popups(f, kBody, app); });
    // 60 × 12: rows 7–18.
    EXPECT_EQ(d->at(10, 7, 19), "┌ Edit Repository ─");
    EXPECT_EQ(d->at(11, 8, 20), "Repo:          org/a");
    // The slug is drawn dim, as a fixed value rather than an input.
    EXPECT_EQ(d->fg(26, 8), palette::kDim);
    EXPECT_EQ(d->at(11, 10, 17), "Display Name:  A|");
    // Row 16 is blank: the edit form has no PAT row.
    EXPECT_EQ(d->at(11, 16, 20), std::string(20, ' '));

    // An empty slug shows as nothing, not as the placeholder.
    app.admin_form.url.clear();
    app.admin_form_field = 0;
    const auto empty = draw([&](term::Frame& f) { admin::draw_popups(f, kBody, app); });
    EXPECT_EQ(empty->at(11, 8, 20), "Repo:               ");
}

TEST(AdminFormDrawTest, NothingWhileTheFormIsClosed) {
    App app = make_app();
    const auto d = draw([&](term::Frame& f) { admin::draw_popups(f, kBody, app); });
    // Every row of the screen is blank while admin_form_open is false.
    for (int y = 0; y < 24; ++y) EXPECT_EQ(d->row(y), std::string(80, ' '));
}

}  // namespace
}  // namespace telmoro::tui::testing
