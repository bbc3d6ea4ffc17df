// Key dispatch, the search line, the filter popup and the Dashboard's keys.
#include <gtest/gtest.h>

#include <functional>

#include "dashboard_app_helpers.hpp"

namespace telmoro::tui {
namespace {

using term::KeyCode;
using testing::ch;
using testing::code;
using testing::empty_app;
using testing::issue;
using testing::press;
using testing::type;

// Sets only slug and display_name; the alias becomes the server of the Repo view that Enter opens.
void add_repo(App& app, std::string alias, std::string slug) {
    rpc::RepoSummary repo;
    repo.slug = slug;
    repo.display_name = slug;
    app.dashboard_repos.emplace_back(std::move(alias), std::move(repo));
}

// Which mode or screen takes a key when several could: each case sets up a
// state, presses one key and checks who acted on it.
struct DispatchCase {
    const char* name;
    // Puts a fresh App into the state under test before the key is pressed.
    std::function<void(App&)> setup;
    term::KeyEvent key;
    // Expected return of press: whether the key asked the app to quit.
    bool quits;
    // Runs after the press to show which handler acted, often by checking that other state was
    // left alone.
    std::function<void(const App&)> check;
};

TEST(Dispatch, FirstRuleThatFitsTakesTheKey) {
    // Cases follow the dispatch order: control+c, open help, '?', new-issue form, admin form,
    // filter popup, search line, then the current screen; Alt-q and control+s act as plain q and
    // s, while upper-case Q is a different key.
    const DispatchCase cases[] = {
        {"ctrl+c quits from a form with text and the help open",
         [](App& a) {
             // Control+c wins over every other mode, and help staying open shows that the quit
             // path changes no other state.
             a.new_issue_open = a.search_active = a.help_open = true;
             a.new_issue_form.title = "half typed";
         },
         ch(U'c', term::kControl), true, [](const App& a) { EXPECT_TRUE(a.help_open); }},
        {"ctrl+c quits from the search line", [](App& a) { a.search_active = true; },
         ch(U'c', term::kControl), true, [](const App& a) { EXPECT_EQ(a.search_query, ""); }},
        {"ctrl+c quits from the servers screen", [](App& a) { a.view = View{View::Servers{}}; },
         ch(U'c', term::kControl), true, [](const App&) {}},
        {"help open: q only closes it", [](App& a) { a.help_open = true; }, ch(U'q'), false,
         [](const App& a) {
             // While help is open any key only closes it: q neither quits nor leaves the
             // dashboard.
             EXPECT_FALSE(a.help_open);
             EXPECT_TRUE(a.view.is_dashboard());
         }},
        {"help open: a second ? closes it", [](App& a) { a.help_open = true; }, ch(U'?'), false,
         [](const App& a) { EXPECT_FALSE(a.help_open); }},
        {"help open: PageUp closes it", [](App& a) { a.help_open = true; }, code(KeyCode::PageUp),
         false, [](const App& a) { EXPECT_FALSE(a.help_open); }},
        {"? in the search line opens help, is not typed",
         [](App& a) {
             // '?' opens help from a text-entry mode instead of being inserted, so the query stays
             // "ab".
             a.search_active = true;
             a.search_query = "ab";
         },
         ch(U'?'), false,
         [](const App& a) {
             EXPECT_TRUE(a.help_open);
             EXPECT_EQ(a.search_query, "ab");
         }},
        {"? in the admin form opens help, is not typed",
         [](App& a) {
             // The same holds in the admin form: url stays empty.
             a.view = View{View::Admin{}};
             a.admin_form_open = true;
         },
         ch(U'?'), false,
         [](const App& a) {
             EXPECT_TRUE(a.help_open);
             EXPECT_EQ(a.admin_form.url, "");
         }},
        {"the new-issue form comes before the search line",
         [](App& a) { a.new_issue_open = a.search_active = true; }, ch(U'x'), false,
         [](const App& a) { EXPECT_EQ(a.search_query, ""); }},
        {"the admin form comes before the filter popup",
         [](App& a) { a.admin_form_open = a.filter_popup_open = true; }, ch(U'j'), false,
         [](const App& a) { EXPECT_EQ(a.filter_cursor, 0u); }},
        {"the filter popup comes before the search line",
         [](App& a) { a.filter_popup_open = a.search_active = true; }, ch(U'j'), false,
         [](const App& a) {
             // The popup took j and moved its cursor; the search line received nothing.
             EXPECT_EQ(a.filter_cursor, 1u);
             EXPECT_EQ(a.search_query, "");
         }},
        {"the search line comes before the screen: q is typed",
         [](App& a) { a.search_active = true; }, ch(U'q'), false,
         [](const App& a) { EXPECT_EQ(a.search_query, "q"); }},
        {"dashboard q quits", [](App&) {}, ch(U'q'), true, [](const App&) {}},
        {"dashboard q with Alt quits", [](App&) {}, ch(U'q', term::kAlt), true, [](const App&) {}},
        {"ctrl+s acts as s", [](App&) {}, ch(U's', term::kControl), false,
         [](const App& a) { EXPECT_TRUE(a.view.is_servers()); }},
        {"upper-case Q is another key", [](App&) {}, ch(U'Q'), false,
         [](const App& a) { EXPECT_TRUE(a.view.is_dashboard()); }},
        {"repo screen q goes back to the dashboard",
         [](App& a) {
             // View::Repo takes the server alias, then the slug.
             a.view = View{View::Repo{"srv", "o/r"}};
         },
         ch(U'q'), false, [](const App& a) { EXPECT_TRUE(a.view.is_dashboard()); }},
        {"admin screen Esc goes back", [](App& a) { a.view = View{View::Admin{}}; },
         code(KeyCode::Esc), false, [](const App& a) { EXPECT_TRUE(a.view.is_dashboard()); }},
        {"servers screen q goes back", [](App& a) { a.view = View{View::Servers{}}; }, ch(U'q'),
         false, [](const App& a) { EXPECT_TRUE(a.view.is_dashboard()); }},
    };
    // Every case runs on its own fresh App; SCOPED_TRACE adds the case name to any failure raised
    // inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App app = empty_app();
        c.setup(app);
        EXPECT_EQ(press(app, c.key), c.quits);
        c.check(app);
    }
}

TEST(Dispatch, HelpFlagOnOtherScreensSwallowsTheNextKey) {
    App app = empty_app();
    add_repo(app, "srv", "o/a");
    add_repo(app, "srv", "o/b");
    // On the dashboard '?' sets help_open; the next j only clears it, and the cursor moves only on
    // the second j.
    press(app, ch(U'?'));
    EXPECT_TRUE(app.help_open);
    press(app, ch(U'j'));
    EXPECT_FALSE(app.help_open);
    EXPECT_EQ(app.dashboard_cursor, 0u);
    press(app, ch(U'j'));
    EXPECT_EQ(app.dashboard_cursor, 1u);
}

TEST(Dispatch, UnboundKeysChangeNothing) {
    for (const auto key : {KeyCode::PageUp, KeyCode::PageDown, KeyCode::Home, KeyCode::End,
                           KeyCode::F, KeyCode::Delete}) {
        // Each key is tried on all three screens with a fresh two-repo App; view, dashboard cursor
        // and repos must stay unchanged and no quit is reported.
        for (View view : {View{View::Dashboard{}}, View{View::Admin{}}, View{View::Servers{}}}) {
            App app = empty_app();
            add_repo(app, "srv", "o/a");
            add_repo(app, "srv", "o/b");
            app.view = view;
            EXPECT_FALSE(press(app, code(key)));
            EXPECT_EQ(app.view, view);
            EXPECT_EQ(app.dashboard_cursor, 0u);
            EXPECT_EQ(app.dashboard_repos.size(), 2u);
        }
    }
}

class SearchLine : public ::testing::Test {
  protected:
    void SetUp() override {
        // The second issue gets a non-ASCII title; apply_filter fills filtered before '/' opens
        // the search line, which each test expects to be active.
        app.issues = {issue("t-1"), issue("t-2"), issue("t-3")};
        app.issues[1].title = "Crème brûlée";
        app.apply_filter();
        press(app, ch(U'/'));
    }
    App app = empty_app();
};

TEST_F(SearchLine, TypingFiltersAndBackspaceRemovesOneCodePoint) {
    ASSERT_TRUE(app.search_active);
    // "BRÛ" matches "brû" in "Crème brûlée" regardless of case, the non-ASCII letter included, so
    // only index 1 remains.
    type(app, "BRÛ");
    EXPECT_EQ(app.search_query, "BRÛ");
    EXPECT_EQ(app.filtered, (std::vector<std::size_t>{1}));
    // One Backspace removes the whole two-byte "Û", leaving "BR".
    press(app, code(KeyCode::Backspace));
    EXPECT_EQ(app.search_query, "BR");
    press(app, code(KeyCode::Backspace));
    press(app, code(KeyCode::Backspace));
    EXPECT_EQ(app.search_query, "");
    // Once the query is empty every issue passes again.
    EXPECT_EQ(app.filtered.size(), 3u);
}

TEST_F(SearchLine, BackspaceOnEmptyTextStillRefilters) {
    // The new issue is added without apply_filter, so reaching four shows that Backspace re-ran
    // the filter with nothing to delete.
    app.issues.push_back(issue("t-4"));
    press(app, code(KeyCode::Backspace));
    EXPECT_EQ(app.search_query, "");
    EXPECT_EQ(app.filtered.size(), 4u);
}

TEST_F(SearchLine, EnterKeepsTheFilterEscRemovesIt) {
    type(app, "t-2");
    // Enter closes the line but keeps the query and its result.
    press(app, code(KeyCode::Enter));
    EXPECT_FALSE(app.search_active);
    EXPECT_EQ(app.search_query, "t-2");
    EXPECT_EQ(app.filtered, (std::vector<std::size_t>{1}));
    // The line no longer takes characters: j is the screen's again.
    press(app, ch(U'j'));
    EXPECT_EQ(app.search_query, "t-2");

    // Reopening the line clears the old query.
    press(app, ch(U'/'));
    EXPECT_EQ(app.search_query, "");
    type(app, "t-3");
    // Esc closes the line, clears the query and refilters to all three issues.
    press(app, code(KeyCode::Esc));
    EXPECT_FALSE(app.search_active);
    EXPECT_EQ(app.search_query, "");
    EXPECT_EQ(app.filtered.size(), 3u);
}

TEST_F(SearchLine, OtherKeysDoNothing) {
    type(app, "x");
    // filtered is overwritten with an index no issue has; keeping {7} shows that Up and Tab
    // neither edited the query nor re-ran the filter.
    app.filtered = {7};
    press(app, code(KeyCode::Up));
    press(app, code(KeyCode::Tab));
    EXPECT_EQ(app.search_query, "x");
    EXPECT_EQ(app.filtered, (std::vector<std::size_t>{7}));
    EXPECT_TRUE(app.search_active);
}

class FilterPopup : public ::testing::Test {
  protected:
    void SetUp() override {
        // The popup is opened by setting flags on a Repo view; apply_filter under the default
        // status filter leaves only the open issue, as the Esc test checks.
        app.view = View{View::Repo{"srv", "o/r"}};
        app.issues = {issue("t-1", "open"), issue("t-2", "closed"), issue("t-3", "deferred")};
        app.apply_filter();
        app.filter_popup_open = true;
        app.filter_cursor = 0;
    }
    App app = empty_app();
};

TEST_F(FilterPopup, CursorStopsAtBothEnds) {
    // k at entry 0 stays put; the later Down, j and j stop at the last of three entries, 2.
    press(app, ch(U'k'));
    EXPECT_EQ(app.filter_cursor, 0u);
    press(app, code(KeyCode::Down));
    press(app, ch(U'j'));
    press(app, ch(U'j'));
    EXPECT_EQ(app.filter_cursor, 2u);
    press(app, code(KeyCode::Up));
    EXPECT_EQ(app.filter_cursor, 1u);
    EXPECT_TRUE(app.filter_popup_open);
}

TEST_F(FilterPopup, EnterAppliesTheEntryUnderTheCursor) {
    press(app, ch(U'j'));
    press(app, ch(U'j'));
    // Entry 2 is All, so after Enter all three issues pass.
    press(app, code(KeyCode::Enter));
    EXPECT_FALSE(app.filter_popup_open);
    EXPECT_EQ(app.status_filter, StatusFilter::All);
    EXPECT_EQ(app.filtered.size(), 3u);
}

TEST_F(FilterPopup, EscAndFCloseKeepingTheFilter) {
    // Each pass reopens the popup and moves its cursor, then closes without Enter; the filter
    // stays Open and only t-1, index 0, passes.
    for (const auto& key : {code(KeyCode::Esc), ch(U'f')}) {
        app.filter_popup_open = true;
        press(app, ch(U'j'));
        press(app, key);
        EXPECT_FALSE(app.filter_popup_open);
        EXPECT_EQ(app.status_filter, StatusFilter::Open);
        EXPECT_EQ(app.filtered, (std::vector<std::size_t>{0}));
    }
}

// With no repos none of these keys moves the cursor or leaves the dashboard; Enter on an empty
// list opens nothing.
TEST(DashboardKeys, CursorStopsAtTheEndsAndWithoutRows) {
    App app = empty_app();
    for (const auto& key : {code(KeyCode::Enter), ch(U'j'), ch(U'k'), code(KeyCode::Down)}) {
        press(app, key);
        EXPECT_EQ(app.dashboard_cursor, 0u);
        EXPECT_TRUE(app.view.is_dashboard());
    }
    add_repo(app, "a", "o/one");
    add_repo(app, "b", "o/two");
    // With two rows, j and Down both move down and stop at 1; k and Up stop at 0.
    press(app, ch(U'j'));
    press(app, code(KeyCode::Down));
    EXPECT_EQ(app.dashboard_cursor, 1u);
    press(app, ch(U'k'));
    press(app, code(KeyCode::Up));
    EXPECT_EQ(app.dashboard_cursor, 0u);
}

TEST(DashboardKeys, EnterOpensTheRowsRepository) {
    App app = empty_app();
    add_repo(app, "a", "o/one");
    add_repo(app, "b", "o/two");
    app.repo_pane = RepoPane::Comments;
    app.detail_focused = true;
    press(app, ch(U'j'));
    // Enter opens the row under the cursor as View::Repo{alias, slug}.
    press(app, code(KeyCode::Enter));
    ASSERT_NE(app.view.repo(), nullptr);
    EXPECT_EQ(*app.view.repo(), (View::Repo{"b", "o/two"}));
    // Focus and pane are left as they were.
    EXPECT_EQ(app.repo_pane, RepoPane::Comments);
    EXPECT_TRUE(app.detail_focused);
}

TEST(DashboardKeys, ScreensAndSearch) {
    App app = empty_app();
    // 'a' and 's' open Admin and Servers; the view is reset by hand between steps.
    press(app, ch(U'a'));
    EXPECT_TRUE(app.view.is_admin());

    app.view = View{View::Dashboard{}};
    press(app, ch(U's'));
    EXPECT_TRUE(app.view.is_servers());

    app.view = View{View::Dashboard{}};
    app.search_query = "old";
    // '/' starts a fresh search, discarding the previous query.
    press(app, ch(U'/'));
    EXPECT_TRUE(app.search_active);
    EXPECT_EQ(app.search_query, "");

    app.search_active = false;
    // Keys with no dashboard binding neither quit, change the screen nor start a search.
    for (const auto& key : {code(KeyCode::Esc), ch(U'x'), code(KeyCode::Tab)}) {
        EXPECT_FALSE(press(app, key));
        EXPECT_TRUE(app.view.is_dashboard());
        EXPECT_FALSE(app.search_active);
    }
}

TEST(LeavingScreens, RepoListBackToDashboardResetsTheList) {
    App app = empty_app();
    app.view = View{View::Repo{"srv", "o/r"}};
    app.issues = {issue("t-1"), issue("t-2")};
    app.filtered = {0, 1};
    app.search_query = "t";
    app.status_filter = StatusFilter::Closed;
    app.filter_popup_open = false;
    app.detail_scroll = 4;
    app.issue_cursor = 1;
    app.repo_pane = RepoPane::Implementation;
    app.comment_cursor = 2;
    // Esc from the repo list resets the list state, and issue_stream must be null afterwards.
    press(app, code(KeyCode::Esc));
    EXPECT_TRUE(app.view.is_dashboard());
    EXPECT_TRUE(app.issues.empty());
    EXPECT_TRUE(app.filtered.empty());
    EXPECT_EQ(app.search_query, "");
    EXPECT_EQ(app.status_filter, StatusFilter::Open);
    EXPECT_EQ(app.detail_scroll, 0);
    EXPECT_EQ(app.issue_stream, nullptr);
    // Kept for the next visit.
    EXPECT_EQ(app.issue_cursor, 1u);
    EXPECT_EQ(app.repo_pane, RepoPane::Implementation);
    EXPECT_EQ(app.comment_cursor, 2u);
}

TEST(LeavingScreens, RepoDetailFocusStepsBackToTheList) {
    App app = empty_app();
    app.view = View{View::Repo{"srv", "o/r"}};
    app.detail_focused = true;
    app.repo_pane = RepoPane::Comments;
    app.detail_scroll = 3;
    app.comment_cursor = 1;
    // The first q from a non-Detail pane returns to the Detail pane and resets its scroll and
    // comment cursor while keeping focus.
    press(app, ch(U'q'));
    EXPECT_EQ(app.repo_pane, RepoPane::Detail);
    EXPECT_TRUE(app.detail_focused);
    EXPECT_EQ(app.detail_scroll, 0);
    EXPECT_EQ(app.comment_cursor, 0u);
    // The second q drops focus to the list but stays on the repo; the third returns to the
    // dashboard.
    press(app, ch(U'q'));
    EXPECT_FALSE(app.detail_focused);
    EXPECT_NE(app.view.repo(), nullptr);
    press(app, ch(U'q'));
    EXPECT_TRUE(app.view.is_dashboard());
}

TEST(LeavingScreens, AdminCursorClearsTheMessageAndEscLeaves) {
    App app = empty_app();
    app.view = View{View::Admin{}};
    app.admin_repos.resize(2);
    app.admin_message = "Created: o/r (branch: main)";
    // Any cursor key clears admin_message, even k at the top where the cursor does not move.
    press(app, ch(U'k'));
    EXPECT_EQ(app.admin_cursor, 0u);
    EXPECT_EQ(app.admin_message, std::nullopt);
    press(app, ch(U'j'));
    press(app, code(KeyCode::Down));
    EXPECT_EQ(app.admin_cursor, 1u);
    app.admin_message = "Deleted: o/r";
    // Leaving Admin empties admin_repos and clears the message.
    press(app, ch(U'q'));
    EXPECT_TRUE(app.view.is_dashboard());
    EXPECT_TRUE(app.admin_repos.empty());
    EXPECT_EQ(app.admin_message, std::nullopt);
}

TEST(LeavingScreens, ServersCursorAndLeaveRecountsTheServerColumn) {
    App app = empty_app();
    app.view = View{View::Servers{}};
    app.server_health["a"] = ServerHealth{};
    app.server_health["b"] = ServerHealth{};
    app.server_message = "Active server: a";
    // The server cursor runs over the entries of server_health, so two entries cap it at 1; moving
    // clears the message.
    press(app, code(KeyCode::Down));
    press(app, ch(U'j'));
    EXPECT_EQ(app.server_cursor, 1u);
    EXPECT_EQ(app.server_message, std::nullopt);
    // Both servers are listed but neither is connected any more.
    app.show_server_column = true;
    app.server_message = "Active server: b";
    // Leaving recomputes show_server_column from the connected clients, of which empty_app has
    // none, and clears the message.
    press(app, code(KeyCode::Esc));
    EXPECT_TRUE(app.view.is_dashboard());
    EXPECT_FALSE(app.show_server_column);
    EXPECT_EQ(app.server_message, std::nullopt);
}

}  // namespace
}  // namespace telmoro::tui
