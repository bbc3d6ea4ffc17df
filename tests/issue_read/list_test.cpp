// `list`, `ready` and `search`: filters, orders and limits as tables over
// fixed issues, then the whole commands against the built binary.
#include "commands/list.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "issue_read/read_repo.hpp"
#include "issues/issue_json.hpp"

// The case tables name only the options they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace telmoro::test {
namespace {

using issues::Issue;
namespace ic = issues::commands;
using Ids = std::vector<std::string>;

// Takes the issue by value, applies the mutating lambda and returns the copy, so a fixture entry
// can be built in one expression.
Issue with(Issue i, auto change) {
    change(i);
    return i;
}

// list_order and ready_order sort indices rather than issues, so this maps an index order back to
// ids.
Ids ids_of(const std::vector<Issue>& issues, const std::vector<std::size_t>& order) {
    Ids out;
    for (const auto k : order) out.push_back(issues[k].id);
    return out;
}

template <class Keep>
Ids kept_ids(const std::vector<Issue>& issues, Keep keep) {
    Ids out;
    for (const auto& i : issues) {
        if (keep(i)) out.push_back(i.id);
    }
    return out;
}

TEST(CommaParts, KeepsEmptyPartsAndTrims) {
    const struct {
        std::string value;
        Ids parts;
    } cases[] = {
        {"a,b", {"a", "b"}},
        {" in progress , ,", {"in progress", "", ""}},
        {"", {""}},
        {",", {"", ""}},
        {"\u00a0bug\u3000", {"bug"}},
    };
    // Splits at every comma and keeps empty parts, so "" gives one empty part and "," gives two.
    // Each part is trimmed of Unicode whitespace, including no-break and ideographic spaces, but
    // inner spaces stay.
    for (const auto& c : cases) EXPECT_EQ(ic::comma_parts(c.value), c.parts) << c.value;
}

TEST(PrioritySet, DropsRejectedParts) {
    // "P1" and "p1" both become "1" and appear once, in first-seen order. Parts that do not parse
    // are dropped, so a set can end up empty.
    EXPECT_EQ(ic::priority_set({"P1", "2", "p1"}), (Ids{"1", "2"}));
    EXPECT_EQ(ic::priority_set({"x"}), Ids{});
    EXPECT_EQ(ic::priority_set({"x", "1"}), Ids{"1"});
}

TEST(NumericPriority, UnsignedThirtyTwoBitOrTwo) {
    const struct {
        std::string text;
        std::uint32_t value;
    } cases[] = {
        {"0", 0},          {"4", 4},   {"+3", 3},  {"007", 7}, {"4294967295", 4294967295u},
        {"4294967296", 2}, {"-1", 2},  {"+", 2},   {"", 2},    {"high", 2},
        {" 1", 2},         {"++1", 2}, {"1.0", 2},
    };
    // Accepts the full unsigned 32-bit range with at most one leading '+' and any leading zeros.
    // Anything else falls back to 2: 4294967296 is one past the maximum, and signs, spaces and
    // decimals are refused.
    for (const auto& c : cases) EXPECT_EQ(ic::numeric_priority(c.text), c.value) << c.text;
}

const std::vector<Issue>& filter_fixture() {
    static const std::vector<Issue> issues = {
        with(issue("o1", "One", "open", "1"),
             [](Issue& i) {
                 i.issue_type = "bug";
                 i.assignee = "Ann";
                 i.labels = {"a", "b"};
             }),
        with(issue("o2", "Two"),
             [](Issue& i) {
                 i.issue_type = "";
                 i.labels = {"a,b"};
             }),
        with(issue("ip", "Started", "in_progress", "0"),
             [](Issue& i) {
                 i.issue_type = "feature";
                 i.assignee = "bob";
                 i.labels = {"A"};
             }),
        with(issue("cl", "Closed", "closed"), [](Issue& i) { i.issue_type = "bug"; }),
        issue("wf", "Won't", "wont_fix", "3"),
        issue("df", "Later", "deferred", "4"),
        issue("hi", "High", "open", "high"),
    };
    return issues;
}

TEST(ListFilter, EachFilter) {
    // Rules the cases show: closed is hidden unless all is set. Status is case-sensitive, but a
    // space reads as '_' and "wontfix" finds wont_fix; an empty or all-empty status list keeps
    // open only. Type and assignee compare case-insensitively but exactly, so "feat" and " ann"
    // find nothing. Several --label values must all match, a comma inside one is literal, and
    // label case is ignored.
    const struct {
        cli::ListArgs args;
        Ids ids;
    } cases[] = {
        {{}, {"o1", "o2", "ip", "wf", "df", "hi"}},
        {{.all = true}, {"o1", "o2", "ip", "cl", "wf", "df", "hi"}},
        {{.status = "closed", .all = true}, {"cl"}},
        {{.status = "OPEN"}, {}},
        {{.status = "in progress"}, {"ip"}},
        {{.status = ""}, {"o1", "o2", "hi"}},
        {{.status = ","}, {"o1", "o2", "hi"}},
        {{.status = "wontfix, deferred"}, {"wf", "df"}},
        {{.issue_type = "BUG"}, {"o1"}},
        {{.issue_type = "task"}, {"wf", "df", "hi"}},
        {{.issue_type = ""}, {"o2"}},
        {{.issue_type = "feat"}, {}},
        {{.priority = "P1,2"}, {"o1", "o2"}},
        {{.priority = "x"}, {}},
        {{.priority = "x, 1"}, {"o1"}},
        {{.assignee = ""}, {"o2", "wf", "df", "hi"}},
        {{.assignee = "ANN"}, {"o1"}},
        {{.assignee = " ann"}, {}},
        {{.label = {"a", "b"}}, {"o1"}},
        {{.label = {"a,b"}}, {"o2"}},
        {{.label = {"a"}}, {"o1", "ip"}},
        {{.status = "open", .priority = "1", .label = {"B"}}, {"o1"}},
    };
    const auto& issues = filter_fixture();
    int n = 0;
    for (const auto& c : cases) {
        // The same criteria object serves every issue of a case, so parsing happens once per case.
        const auto criteria = ic::list_criteria(c.args);
        EXPECT_EQ(kept_ids(issues, [&](const Issue& i) { return ic::list_filter(i, criteria); }),
                  c.ids)
            << "case " << n;
        ++n;
    }
}

TEST(ListOrder, EachKeyAndReverse) {
    const auto dated = [](Issue i, std::string created, std::string updated) {
        i.created_at = std::move(created);
        i.updated_at = std::move(updated);
        return i;
    };
    const std::vector<Issue> issues = {
        dated(issue("b", "beta", "open", "2"), "2020-03", "2021-01"),
        dated(issue("a", "Alpha", "open", "high"), "2020-01", "2021-03"),
        dated(issue("d", "\u00c9clair", "closed", "0"), "2020-02", "2021-02"),
        dated(issue("c", "gamma", "blocked", "2"), "2020-03", "2021-04"),
    };
    const struct {
        std::optional<std::string> sort;
        bool reverse;
        Ids ids;
    } cases[] = {
        {std::nullopt, false, {"d", "b", "a", "c"}},  // "high" counts as 2, ties keep their order
        {std::nullopt, true, {"b", "a", "c", "d"}},
        {"priority", false, {"d", "b", "a", "c"}},
        {"Created", false, {"d", "b", "a", "c"}},
        {"bogus", true, {"b", "a", "c", "d"}},
        {"created", false, {"a", "d", "b", "c"}},
        {"created", true, {"b", "c", "d", "a"}},
        {"updated", false, {"b", "d", "a", "c"}},
        {"status", false, {"c", "d", "b", "a"}},
        {"id", true, {"d", "c", "b", "a"}},
        {"title", false, {"a", "b", "c", "d"}},  // lowered; é sorts after ASCII by bytes
    };
    for (const auto& c : cases) {
        // Every case starts again from the identity order 0..3.
        std::vector<std::size_t> order = {0, 1, 2, 3};
        ic::list_order(order, issues, c.sort, c.reverse);
        EXPECT_EQ(ids_of(issues, order), c.ids)
            << c.sort.value_or("<none>") << (c.reverse ? " -r" : "");
    }
}

TEST(ReadyFilter, StatusAndBlockers) {
    // Only open, blocked and in-progress issues are eligible (ip passes in the next test). r2 is
    // ready because its blockers are closed, wont_fix, unknown, or a dup whose first, closed copy
    // decides. r3 and r4 wait on a deferred or blocked blocker. Only one dup copy passes, and
    // "odd" with status done is left out.
    const std::vector<Issue> issues = {
        issue("r1", "open, no blockers", "open", "3"),
        with(issue("r2", "blocked by finished or unknown", "blocked", "1"),
             [](Issue& i) {
                 i.blocked_by = {"c", "w", "zz", "dup"};
             }),
        with(issue("r3", "blocked by deferred"), [](Issue& i) { i.blocked_by = {"d"}; }),
        with(issue("r4", "blocked by blocked", "in_progress"),
             [](Issue& i) { i.blocked_by = {"b"}; }),
        // Blocker entries are whole ids: "q" is only the suffix of the open tm-q.
        with(issue("r5", "blocked by a suffix"), [](Issue& i) { i.blocked_by = {"q"}; }),
        issue("d", "deferred", "deferred"),
        issue("c", "closed", "closed"),
        issue("w", "wont fix", "wont_fix"),
        issue("b", "blocked", "blocked", "0"),
        issue("dup", "first copy decides", "closed"),
        issue("dup", "later copy", "open"),
        issue("odd", "unknown status", "done"),
        issue("tm-q", "open"),
    };
    const auto criteria = ic::ready_criteria({}, issues);
    const Ids kept =
        kept_ids(issues, [&](const Issue& i) { return ic::ready_filter(i, criteria); });
    EXPECT_EQ(kept, (Ids{"r1", "r2", "r5", "b", "dup", "tm-q"}));

    // Indices 0, 1, 8 and 10 are r1 (3), r2 (1), b (0) and the closed dup at the default 2, which
    // sort by priority to b, r2, dup, r1.
    std::vector<std::size_t> order = {0, 1, 8, 10};
    ic::ready_order(order, issues);
    EXPECT_EQ(ids_of(issues, order), (Ids{"b", "r2", "dup", "r1"}));
}

TEST(ReadyFilter, OtherFilters) {
    const auto& issues = filter_fixture();
    const struct {
        cli::ReadyArgs args;
        Ids ids;
    } cases[] = {
        {{}, {"o1", "o2", "ip", "hi"}},
        {{.unassigned = true}, {"o2", "hi"}},
        {{.assignee = "x", .unassigned = true}, {}},
        {{.assignee = ""}, {"o2", "hi"}},
        {{.assignee = "BOB"}, {"ip"}},
        {{.priority = "0,p1"}, {"o1", "ip"}},
        {{.issue_type = "Feature, bug"}, {"o1", "ip"}},
        {{.label = "a"}, {"o1", "ip"}},
        {{.label = "a,b"}, {"o2"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto criteria = ic::ready_criteria(c.args, issues);
        EXPECT_EQ(kept_ids(issues, [&](const Issue& i) { return ic::ready_filter(i, criteria); }),
                  c.ids)
            << "case " << n;
        ++n;
    }
}

TEST(SearchFilter, IdTitleDescriptionAndStatus) {
    const std::vector<Issue> issues = {
        issue("tm-abc", "no match in title"),
        issue("tm-ABC", "upper-case id only"),
        issue("t1", "xAbCx"),
        with(issue("t2", "plain"), [](Issue& i) { i.description = "first line\nthen ..aBc.."; }),
        issue("t3", "ABC but closed", "closed"),
        issue("t4", "abc deferred", "deferred"),
        issue("t5", "nothing here"),
    };
    const struct {
        cli::SearchArgs args;
        Ids ids;
    } cases[] = {
        {{.query = "ABC"}, {"tm-abc", "t1", "t2", "t4"}},
        {{.query = "ABC", .status = "all"}, {"tm-abc", "t1", "t2", "t3", "t4"}},
        {{.query = "ABC", .status = "ALL"}, {}},
        {{.query = "abc", .status = "all,open"}, {"tm-abc", "t1", "t2"}},
        {{.query = "abc", .status = "closed"}, {"t3"}},
        {{.query = "", .issue_type = "TASK"}, {"tm-abc", "tm-ABC", "t1", "t2", "t4", "t5"}},
        {{.query = "then ."}, {"t2"}},
        {{.query = "zzz"}, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto criteria = ic::search_criteria(c.args);
        EXPECT_EQ(kept_ids(issues, [&](const Issue& i) { return ic::search_filter(i, criteria); }),
                  c.ids)
            << "case " << n;
        ++n;
    }
}

TEST(LoweredContains, AsciiAndUnicodeText) {
    const struct {
        std::string text;
        std::string lowered_query;
        bool found;
    } cases[] = {
        {"Hello World", "o w", true},
        {"Hello World", "world!", false},
        {"", "", true},
        {"short", "longer than text", false},
        {"CAF\u00c9 au lait", "caf\u00e9", true},
        {"\u00c9COLE", "\u00e9cole", true},
        {"\u212Aelvin", "kelvin", true},            // the Kelvin sign lowers to an ASCII k
        {"\u0130stanbul", "i\u0307stanbul", true},  // İ lowers to i and a combining dot
        {"ASCII only", "\u00e9", false},
        {"Stra\u00dfe", "strasse", false},  // lowering is not case folding
        // Across the eight-byte steps, and the bytes around 'A' and 'Z'.
        {"@[`{ABCDEFGHIJKLMNOPQRSTUVWXYZ", "@[`{abcdefghijklmnopqrstuvwxyz", true},
        {"@[`{ABCDEFGHIJKLMNOPQRSTUVWXYZ", "`", true},
        {"0123456789ABCDEFGHIJ", "9abcdefghij", true},
        {"XXXXXXXXXX\u00c9YYYYYYYYYY\u0130Z", "xxxxxxxxxx\u00e9yyyyyyyyyyi\u0307z", true},
        {"\u0130\u0130\u0130\u0130\u0130\u0130\u0130\u0130 grows", "\u0307 grows", true},
        {"PLAIN ASCII TEXT LONGER THAN EIGHT", "longer than nine", false},
        {"\xff\xfe"
         "BAD",
         "\xff\xfe"
         "bad",
         true},  // invalid bytes stay as they are
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ic::lowered_contains(c.text, c.lowered_query), c.found) << c.text;
    }
}

class ListCommandTest : public ReadRepoTest {};

TEST_F(ListCommandTest, TableLayoutCountsCharacters) {
    // The ID column is 22 wide and the title column 50. Widths count code points: the four CJK
    // characters get 46 spaces of padding.
    const std::string long_id = "tm-" + std::string(22, 'a');  // 25 characters
    seed({issue("tm-bbb", std::string(47, 'x') + "yz", "open", "1"),
          with(issue("tm-ccc", "\u4e2d\u6587\u6807\u9898", "in_progress", "urgent"),
               [](Issue& i) { i.issue_type = ""; }),
          issue("tm-ddd", "closed one", "closed", "0"),
          issue(long_id, std::string(48, 't'), "open", "0")});

    const CommandRun run = telmoro({"list"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out, "");
    const auto sp = [](std::size_t n) { return std::string(n, ' '); };
    // Rows go to stderr, sorted by priority with the closed issue left out. Status is printed in
    // upper case after ○ for open or ◔ for in progress, and an empty type prints as blank padding.
    const std::string header = "  ID" + sp(18) + " TITLE" + sp(45) + "  PRI STATUS" + sp(6) +
                               " TYPE" + sp(4) + "\n" + std::string(100, '-') + "\n";
    // The long id is printed whole and pushes the rest of its line right; a
    // 48-character title is whole, a 49-character one cut to 45 and "...".
    const std::string row_a = "\u25CB " + long_id + " " + std::string(48, 't') + sp(2) + " " +
                              "  P0 OPEN" + sp(8) + " task" + sp(4) + "\n";
    const std::string row_b = "\u25CB tm-bbb" + sp(14) + " " + std::string(45, 'x') + "..." +
                              sp(2) + " " + "  P1 OPEN" + sp(8) + " task" + sp(4) + "\n";
    // Four wide characters count four; "urgent" sorts as 2 and widens its column.
    const std::string row_c = "\u25D4 tm-ccc" + sp(14) + " \u4e2d\u6587\u6807\u9898" + sp(46) +
                              " urgent IN_PROGRESS" + sp(1) + " " + sp(8) + "\n";
    EXPECT_EQ(run.err, header + row_a + row_b + row_c);
}

TEST_F(ListCommandTest, JsonLimitsAndDefaults) {
    std::vector<Issue> many;
    for (int i = 0; i < 60; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "tm-%03d", i);
        // The priorities cycle 4, 3, 2, 1, 0, so twelve of the sixty issues have priority 0.
        many.push_back(issue(id, "Issue " + std::to_string(i), "open", std::to_string(4 - i % 5)));
    }
    seed(many);
    // Counts objects by their leading "id" key, which assumes each issue object starts with it.
    const auto count = [](const std::string& json) {
        std::size_t n = 0;
        for (std::size_t at = json.find("{\"id\""); at != std::string::npos;
             at = json.find("{\"id\"", at + 1))
            ++n;
        return n;
    };
    const struct {
        std::vector<std::string> args;
        // Default limits are 50 for list and search and 10 for ready, and --limit overrides them.
        // A limit of 0 still prints "[]" in JSON and "No issues found." as text.
        std::size_t shown;
    } cases[] = {
        {{"list", "--json"}, 50},
        {{"list", "--json", "--limit", "55"}, 55},
        {{"ready", "--json"}, 10},
        {{"search", "Issue", "--json"}, 50},
        {{"list", "--json", "--limit", "0"}, 0},
        {{"ready", "--json", "--limit", "0"}, 0},
        {{"search", "", "--json", "--limit", "0"}, 0},
    };
    for (const auto& c : cases) {
        const CommandRun run = telmoro(c.args);
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(count(run.out), c.shown) << c.args[0];
        EXPECT_TRUE(run.out.starts_with('[') && run.out.ends_with("]\n")) << run;
    }
    EXPECT_EQ(telmoro({"list", "--limit", "0"}).err, "No issues found.\n");
    EXPECT_EQ(telmoro({"ready", "--limit", "0"}).err, "No issues found.\n");

    // The first ten of ready: the priority-0 issues in file order.
    const CommandRun ready = telmoro({"ready", "--json"});
    std::vector<Issue> zeros;
    for (const auto& i : many) {
        if (i.priority == "0") zeros.push_back(i);
    }
    zeros.resize(10);
    EXPECT_EQ(ready.out, issues::issues_to_json_array(zeros) + "\n");
}

TEST_F(ListCommandTest, WholeCommandsSelectAndOrder) {
    // list hides closed tm-ddd and sorts by priority: bbb (0), ccc (1), aaa (the default). Only
    // aaa is ready, because bbb waits on the deferred ccc and ccc is deferred. search matches ccc
    // by its description or id, needs --status all for the closed ddd, and keeps seed order
    // instead of priority order.
    const std::vector<Issue> seeded = {
        with(issue("tm-aaa", "Parser bug"),
             [](Issue& i) { i.created_at = "2021-01-01T00:00:00Z"; }),
        with(issue("tm-bbb", "Blocked work", "open", "0"),
             [](Issue& i) { i.blocked_by = {"tm-ccc"}; }),
        with(issue("tm-ccc", "Deferred", "deferred", "1"),
             [](Issue& i) { i.description = "mentions PARSER"; }),
        issue("tm-ddd", "Done parser", "closed", "0"),
    };
    seed(seeded);
    const auto json = [&](std::initializer_list<int> which) {
        std::vector<Issue> picked;
        for (int k : which) picked.push_back(seeded[static_cast<std::size_t>(k)]);
        return issues::issues_to_json_array(picked) + "\n";
    };
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"list", "--json"}, json({1, 2, 0})},
        {{"list", "--json", "--sort", "created", "-r"}, json({0, 1, 2})},
        {{"list", "--json", "--all", "--sort", "id"}, json({0, 1, 2, 3})},
        {{"ready", "--json"}, json({0})},
        {{"search", "parser", "--json"}, json({0, 2})},
        {{"search", "PARSER", "--json", "--status", "all"}, json({0, 2, 3})},
        {{"search", "ccc", "--json"}, json({2})},
    };
    for (const auto& c : cases) {
        const CommandRun run = telmoro(c.args);
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(run.out, c.out) << c.args[0] << " " << c.args.back();
    }
}

// A read that rewrote the file would sort it, drop the bad line and replace
// the inode.
TEST_F(ListCommandTest, ReadCommandsNeverRewriteTheFile) {
    Issue b = issue("tm-bbb", "B");
    b.comments = {issues::Comment{"c-1", "tm-bbb", "ann", "hi", ""}};
    b.blocked_by = {"tm-aaa"};
    seed_text(issues::issue_to_json(b) + "\nnot json\n" +
              issues::issue_to_json(issue("tm-aaa", "A")) + "\n");
    const std::string before = file_text();
    struct stat st_before {};
    ASSERT_EQ(::stat(issue_file().c_str(), &st_before), 0);

    const std::vector<std::vector<std::string>> reads = {
        {"show", "bbb"},
        {"show", "bbb", "--json"},
        {"list"},
        {"list", "--json"},
        {"ready"},
        {"search", "b"},
        {"comment", "list", "bbb"},
        {"dep", "list", "bbb", "--direction", "both"},
    };
    for (const auto& args : reads) {
        const CommandRun run = telmoro(args);
        EXPECT_EQ(run.status, 0) << run;
        struct stat st {};
        ASSERT_EQ(::stat(issue_file().c_str(), &st), 0);
        // A changed inode catches a write that renames a new file into place, even if its bytes
        // match.
        EXPECT_EQ(st.st_ino, st_before.st_ino) << args[0];
        EXPECT_EQ(file_text(), before) << args[0];
    }
    // A leftover temporary file would show a write was started.
    EXPECT_FALSE(std::filesystem::exists(issue_file().parent_path() / "issues.jsonl.tmp"));
}

}  // namespace
}  // namespace telmoro::test
