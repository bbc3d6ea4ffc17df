// The local issue file laid over a server's list, and the status filter and search.
#include <gtest/gtest.h>

#include <fstream>

#include "dashboard_app_helpers.hpp"
#include "support/temp_git.hpp"

namespace telmoro::tui {
namespace {

using testing::issue;

// Collects the ids in list order, so one comparison checks both which issues are present and their
// order.
std::vector<std::string> ids_of(const std::vector<rpc::IssueSummary>& list) {
    std::vector<std::string> ids;
    for (const auto& i : list) ids.push_back(i.id);
    return ids;
}

// Each test writes its own issues.jsonl into a temporary directory and builds an App whose context
// points at that file. The slug defaults to "o/r"; passing std::nullopt gives a context with no
// repository.
class Overlay : public ::testing::Test {
  protected:
    // The interface started in the checkout of o/r whose issue file holds `lines`.
    App app_with_local_file(const std::string& lines,
                            std::optional<std::string> slug = std::string("o/r")) {
        const auto path = dir_.path() / "issues.jsonl";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before App reads the file. Binary mode writes the bytes exactly as given, with no
        // newline translation.
        std::ofstream(path, std::ios::binary) << lines;
        // Only the third argument, the local-file context, matters to these tests; the first two
        // are left empty.
        return App({}, {}, local_issues::TelmoroContext{path, std::move(slug)});
    }
    // The directory lives as long as the fixture, so the file stays readable for the whole test.
    test::TempDir dir_;
};

// The local line replaces the server entry in place when either updated_at is empty, or when the
// local one is greater as a string. Equal stamps keep the server copy.
TEST_F(Overlay, LocalCopyWinsByUpdatedAtAsText) {
    struct Case {
        const char* local_updated;
        const char* server_updated;
        bool local_wins;
    };
    const Case cases[] = {
        {"", "2024-05-01T00:00:00Z", true},
        {"2024-05-01T00:00:00Z", "", true},
        {"", "", true},
        {"2024-05-01T00:00:00Z", "2024-05-01T00:00:00Z", false},
        {"2024-05-01T00:00:00Z", "2024-04-30T23:59:59Z", true},
        {"2024-04-30T23:59:59Z", "2024-05-01T00:00:00Z", false},
        // Compared by characters, not as times: '3' > '2' decides.
        {"3 May 2024", "2024-05-04T00:00:00Z", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.local_updated) + " vs " + c.server_updated);
        // The file holds a single line for t-1, carrying the case's updated_at verbatim, even an
        // empty one.
        App app = app_with_local_file(std::string(R"({"id":"t-1","title":"local","updated_at":")") +
                                      c.local_updated + "\"}\n");
        // The issue() helper gives each entry the title "Title of <id>", so the title at index 1
        // shows which copy won.
        std::vector<rpc::IssueSummary> list = {issue("t-0"), issue("t-1", "open", c.server_updated),
                                               issue("t-2")};
        app.merge_local_issues("o/r", list);
        // Whatever the outcome, the order is unchanged and nothing is appended, because t-1 exists
        // on both sides.
        EXPECT_EQ(ids_of(list), (std::vector<std::string>{"t-0", "t-1", "t-2"}));
        EXPECT_EQ(list[1].title, c.local_wins ? "local" : "Title of t-1");
        // Only a winning local copy is recorded in unsynced; a losing one leaves it empty.
        EXPECT_EQ(app.unsynced.contains("t-1"), c.local_wins);
        EXPECT_EQ(app.unsynced.size(), c.local_wins ? 1u : 0u);
    }
}

// The server's t-1 (2025) is newer than the local one (2020), so it stays and is not marked. The
// local-only t-9 and t-5 go after the server entries, in file order, and are marked unsynced.
TEST_F(Overlay, LocalOnlyIssuesAreAppendedInFileOrderAndMarked) {
    App app = app_with_local_file(
        "{\"id\":\"t-9\",\"title\":\"nine\"}\n"
        "{\"id\":\"t-1\",\"title\":\"one\",\"updated_at\":\"2020-01-01T00:00:00Z\"}\n"
        "{\"id\":\"t-5\",\"title\":\"five\"}\n");
    std::vector<rpc::IssueSummary> list = {issue("t-1", "open", "2025-01-01T00:00:00Z"),
                                           issue("t-3")};
    app.merge_local_issues("o/r", list);
    EXPECT_EQ(ids_of(list), (std::vector<std::string>{"t-1", "t-3", "t-9", "t-5"}));
    EXPECT_EQ(list[0].title, "Title of t-1");
    EXPECT_EQ(app.unsynced, (std::unordered_set<std::string>{"t-9", "t-5"}));

    std::vector<rpc::IssueSummary> empty;
    // Cleared so that the count below reflects only the second merge.
    app.unsynced.clear();
    app.merge_local_issues("o/r", empty);
    // With no server entries, every local line is appended in file order, including t-1, which now
    // has nothing to lose to.
    EXPECT_EQ(ids_of(empty), (std::vector<std::string>{"t-9", "t-1", "t-5"}));
    EXPECT_EQ(app.unsynced.size(), 3u);
}

// With a duplicated server id, only the later occurrence (index 2) takes the local copy. The
// earlier one keeps the server title, and no extra entry is added.
TEST_F(Overlay, RepeatedServerIdReplacesItsLastPosition) {
    App app = app_with_local_file("{\"id\":\"t-1\",\"title\":\"local\"}\n");
    std::vector<rpc::IssueSummary> list = {issue("t-1"), issue("t-2"), issue("t-1")};
    app.merge_local_issues("o/r", list);
    EXPECT_EQ(list[0].title, "Title of t-1");
    EXPECT_EQ(list[2].title, "local");
    EXPECT_EQ(list.size(), 3u);
}

// The overlay applies only when the viewed slug equals the context slug exactly. A different
// repository, a context without a slug and a case difference ("O/R") all leave the list untouched.
TEST_F(Overlay, OnlyTheStartUpCheckoutsRepositoryIsOverlaid) {
    const std::string line = "{\"id\":\"t-1\",\"title\":\"local\"}\n";
    for (const auto& [context_slug, viewed] :
         std::vector<std::pair<std::optional<std::string>, std::string>>{
             {"o/r", "o/other"}, {std::nullopt, "o/r"}, {"o/r", "O/R"}}) {
        App app = app_with_local_file(line, context_slug);
        std::vector<rpc::IssueSummary> list = {issue("t-2")};
        app.merge_local_issues(viewed, list);
        EXPECT_EQ(ids_of(list), (std::vector<std::string>{"t-2"})) << viewed;
        EXPECT_TRUE(app.unsynced.empty());
    }
    // An App built without any local context never overlays.
    App no_context = testing::empty_app();
    std::vector<rpc::IssueSummary> list = {issue("t-2")};
    no_context.merge_local_issues("o/r", list);
    EXPECT_EQ(list.size(), 1u);
}

// A line with a byte that is not valid UTF-8, and lines that are not JSON objects, both leave the
// server list as it was; a missing file does too.
TEST_F(Overlay, UnreadableLocalFileLeavesTheServerList) {
    for (const std::string& text :
         {std::string("{\"id\":\"t-1\",\"title\":\"\xff\"}\n"), std::string("not json\n[1]\n")}) {
        App app = app_with_local_file(text);
        std::vector<rpc::IssueSummary> list = {issue("t-2")};
        app.merge_local_issues("o/r", list);
        EXPECT_EQ(ids_of(list), (std::vector<std::string>{"t-2"}));
    }
    App missing({}, {}, local_issues::TelmoroContext{dir_.path() / "none.jsonl", "o/r"});
    std::vector<rpc::IssueSummary> list = {issue("t-2")};
    missing.merge_local_issues("o/r", list);
    EXPECT_EQ(list.size(), 1u);
}

// The lenient spelling "wontfix" is normalised during the merge, so the Closed filter keeps the
// single appended local issue at index 0.
TEST_F(Overlay, LenientStatusSpellingIsFilteredAsNormalised) {
    App app = app_with_local_file("{\"id\":\"t-1\",\"title\":\"x\",\"status\":\"wontfix\"}\n");
    std::vector<rpc::IssueSummary> list;
    app.merge_local_issues("o/r", list);
    app.issues = std::move(list);
    app.status_filter = StatusFilter::Closed;
    app.apply_filter();
    EXPECT_EQ(app.filtered, (std::vector<std::size_t>{0}));
}

// Open covers open, in_progress and blocked. Closed covers closed and wont_fix. deferred (3), the
// capitalised "Open" (6) and "other" (7) appear only under All, so status matching is exact.
TEST(ApplyFilter, StatusFilters) {
    App app = testing::empty_app();
    for (const char* status :
         {"open", "in_progress", "blocked", "deferred", "closed", "wont_fix", "Open", "other"}) {
        app.issues.push_back(issue(std::string("t-") + status, status));
    }
    const std::pair<StatusFilter, std::vector<std::size_t>> cases[] = {
        {StatusFilter::Open, {0, 1, 2}},
        {StatusFilter::Closed, {4, 5}},
        {StatusFilter::All, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& [filter, expected] : cases) {
        app.status_filter = filter;
        app.apply_filter();
        EXPECT_EQ(app.filtered, expected) << static_cast<int>(filter);
    }
}

// Matching ignores case, including for non-ASCII letters (É/é, ë/Ë), and looks at title, id and
// assignee. The default filter hides the closed t-4 even though "école" is in its title. "title"
// matches every default title "Title of …" as well as issue 1's title.
TEST(ApplyFilter, SearchLooksAtTitleThenIdThenAssignee) {
    App app = testing::empty_app();
    app.issues = {issue("t-abc"), issue("t-2"), issue("t-3"), issue("t-4")};
    app.issues[1].title = "Unicode ÉCOLE title";
    app.issues[2].assignee = "Zoë";
    app.issues[3].status = "closed";
    app.issues[3].title = "école closed";
    const std::pair<const char*, std::vector<std::size_t>> cases[] = {
        {"", {0, 1, 2}}, {"ÉCOLE", {1}},       {"école", {1}},  {"T-ABC", {0}},
        {"zoË", {2}},    {"title", {0, 1, 2}}, {"nothing", {}},
    };
    for (const auto& [query, expected] : cases) {
        app.search_query = query;
        app.apply_filter();
        EXPECT_EQ(app.filtered, expected) << query;
    }
}

// The cursor is only pulled back when it lies past the end of filtered. Here 2 with one match
// becomes 0, and an empty result gives 0 with no selected issue.
TEST(ApplyFilter, CursorIsClampedOnlyWhenPastTheEnd) {
    App app = testing::empty_app();
    app.issues = {issue("t-1"), issue("t-2"), issue("t-3")};
    app.issue_cursor = 2;
    app.apply_filter();
    EXPECT_EQ(app.issue_cursor, 2u);
    app.search_query = "t-2";
    app.apply_filter();
    EXPECT_EQ(app.issue_cursor, 0u);
    EXPECT_EQ(app.selected_issue()->id, "t-2");

    app.search_query = "";
    app.apply_filter();
    // With three matches, index 1 is still in range, so it stays.
    app.issue_cursor = 1;
    app.search_query = "t-";
    app.apply_filter();
    // Kept although it may now point at another issue.
    EXPECT_EQ(app.issue_cursor, 1u);

    app.search_query = "none";
    app.apply_filter();
    EXPECT_TRUE(app.filtered.empty());
    EXPECT_EQ(app.issue_cursor, 0u);
    EXPECT_EQ(app.selected_issue(), nullptr);
}

}  // namespace
}  // namespace telmoro::tui
