// Status symbols, labels, priority labels and the issue table.
#include "issues/display.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/utf8.hpp"

namespace telmoro::issues::display {
namespace {

// Known statuses map to a symbol and an upper-case label. Any other status, including a known one
// in another case such as "Open", gets "?" and is shown unchanged.
TEST(Display, StatusAndPriorityMappings) {
    const std::vector<std::tuple<std::string, std::string, std::string>> statuses = {
        {"open", "\u25CB", "OPEN"},
        {"in_progress", "\u25D4", "IN_PROGRESS"},
        {"closed", "\u25CF", "CLOSED"},
        {"blocked", "\u25A0", "BLOCKED"},
        {"deferred", "\u25CC", "DEFERRED"},
        {"wont_fix", "\u2715", "WONT_FIX"},
        {"done", "?", "done"},
        {"Open", "?", "Open"},
    };
    for (const auto& [status, symbol, label] : statuses) {
        EXPECT_EQ(status_symbol(status), symbol) << status;
        EXPECT_EQ(status_display(status), label) << status;
    }
    // Only a bare digit gains the "P" prefix. Words, and a digit with a leading space, pass
    // through as they are.
    EXPECT_EQ(priority_indicator("0"), "P0");
    EXPECT_EQ(priority_indicator("4"), "P4");
    EXPECT_EQ(priority_indicator("high"), "high");
    EXPECT_EQ(priority_indicator(" 1"), " 1");
}

// Builds an issue for the table tests. With priority "2", status "open" and type "task" as
// defaults, a row reads "P2", the open symbol and "task".
Issue make(std::string id, std::string title, std::string priority = "2",
           std::string status = "open", std::string type = "task") {
    Issue i;
    i.id = std::move(id);
    i.title = std::move(title);
    i.priority = std::move(priority);
    i.status = std::move(status);
    i.issue_type = std::move(type);
    return i;
}

// Splits newline-terminated output into lines without their '\n'. The loop ends when start reaches
// the size, so the final newline adds no empty entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

TEST(IssueTable, EmptyList) {
    // An empty list prints a single message line instead of a header and a rule.
    EXPECT_EQ(format_issue_table({}), "No issues found.\n");
}

// Column widths are symbol 1, id 20, title 50, priority 4 (right-aligned), status 12 and type 8,
// with one space between each. That gives 1+1+20+1+50+1+4+1+12+1+8 = 100, the length of the rule.
TEST(IssueTable, HeaderRuleAndRows) {
    auto lines = lines_of(format_issue_table({make("t-abc", "Fix it")}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "  ID" + std::string(18, ' ') + " TITLE" + std::string(45, ' ') +
                            "  PRI STATUS" + std::string(6, ' ') + " TYPE" + std::string(4, ' '));
    EXPECT_EQ(lines[1], std::string(100, '-'));
    EXPECT_EQ(lines[2], "\u25CB t-abc" + std::string(15, ' ') + " Fix it" + std::string(44, ' ') +
                            "   P2 OPEN" + std::string(8, ' ') + " task    ");
}

TEST(IssueTable, TitlesAreCutByCharacters) {
    struct Case {
        std::string title;
        std::string shown;
    };
    const std::string e = "\u00e9";  // two bytes
    const std::string k = "\u4e00";  // three bytes, two cells wide
    auto rep = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // A title of up to 48 characters is shown whole. A longer one becomes its first 45 characters
    // plus "...", which is also 48. Wide characters count as one each, not as two cells.
    const std::vector<Case> cases = {
        {std::string(48, 'a'), std::string(48, 'a')},
        {std::string(49, 'a'), std::string(45, 'a') + "..."},
        {rep(k, 49), rep(k, 45) + "..."},
        {rep(e, 48), rep(e, 48)},
    };
    for (const auto& c : cases) {
        auto lines = lines_of(format_issue_table({make("x-1", c.title)}));
        ASSERT_EQ(lines.size(), 3u);
        // symbol, space, 20-character id, space: the title starts at character 23.
        std::string row = lines[2];
        // find gives the byte offset of the id, which steps past the multi-byte symbol. Then 3 id
        // characters, 17 padding and one separator lead to the title.
        std::size_t pos = row.find("x-1") + 3 + 17 + 1;
        EXPECT_EQ(row.substr(pos, c.shown.size()), c.shown);
        EXPECT_TRUE(util::is_valid_utf8(row));
        // Padded to 50 characters counted as characters, not cells.
        std::size_t after = pos + c.shown.size();
        // The title column is 50 characters, so the padding plus the separating space is pad + 1
        // blanks.
        std::size_t pad = 50 - util::char_count(c.shown);
        EXPECT_EQ(row.substr(after, pad + 1), std::string(pad + 1, ' '));
    }
}

// Values wider than their column are neither cut nor padded. "urgent" needs 6 of the 4 priority
// characters and the 25-character id needs 25 of 20, so everything after them shifts right. The
// unknown status "done" gets "?" and its raw text.
TEST(IssueTable, LongValuesPushTheLine) {
    auto lines = lines_of(
        format_issue_table({make("x-1", "t", "high"), make("x-2", "t", "urgent", "done", "story"),
                            make(std::string(25, 'i'), "t")}));
    ASSERT_EQ(lines.size(), 5u);
    const std::string prefix1 =
        "\u25CB x-1" + std::string(17, ' ') + " t" + std::string(49, ' ') + " ";
    EXPECT_EQ(lines[2], prefix1 + "high OPEN" + std::string(8, ' ') + " task    ");
    const std::string prefix2 = "? x-2" + std::string(17, ' ') + " t" + std::string(49, ' ') + " ";
    EXPECT_EQ(lines[3], prefix2 + "urgent done" + std::string(8, ' ') + " story   ");
    EXPECT_EQ(lines[4], "\u25CB " + std::string(25, 'i') + " t" + std::string(49, ' ') +
                            "   P2 OPEN" + std::string(8, ' ') + " task    ");
}

}  // namespace
}  // namespace telmoro::issues::display
