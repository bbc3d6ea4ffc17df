// Pure rules of the repository commands: the merge, divergence counts, prefixes,
// hook lines and shell quoting.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "issues/init.hpp"
#include "issues/migrate.hpp"
#include "issues/origin.hpp"
#include "issues/sync.hpp"
#include "issues/sync_merge.hpp"
#include "repository/repo_fixture.hpp"
#include "util/process.hpp"
#include "util/shell_quote.hpp"

namespace telmoro {
namespace {

using issues::Issue;
using test::make_issue;

// One issue's three versions: nullopt is absent, else its `updated_at` (the
// title names the side, so the winner shows).
struct MergeCase {
    const char* name;
    std::optional<std::string> base, local, remote;
    std::optional<std::string> winner;  // "local", "remote", or nullopt for dropped
};

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

// Each side is a list holding zero or one issue t-x, titled after its side, so the title of the
// survivor tells which version the merge kept.
TEST_P(MergeTable, DecidesEachIssue) {
    const MergeCase& c = GetParam();
    auto version = [](const std::optional<std::string>& stamp, const char* side) {
        std::vector<Issue> list;
        if (stamp) list.push_back(make_issue("t-x", side, *stamp));
        return list;
    };
    auto local = version(c.local, "local");
    auto remote = version(c.remote, "remote");
    const auto merged = issues::sync::merge_three_way(version(c.base, "base"), local, remote);
    if (!c.winner) {
        EXPECT_TRUE(merged.empty());
    } else {
        ASSERT_EQ(merged.size(), 1u);
        EXPECT_EQ(merged[0].title, *c.winner);
    }
}

// The two stamps are one second apart, and T1 < T2 whether they are compared as times or as
// strings.
const std::string T1 = "2024-01-01T00:00:01Z";
const std::string T2 = "2024-01-01T00:00:02Z";

// The rows show the rules: an issue added on one side is kept; added or edited on both sides, the
// later stamp wins; a tie keeps local (T2 against T2); a deletion on either side drops the issue
// even when the other side edited it later.
INSTANTIATE_TEST_SUITE_P(
    Rows, MergeTable,
    ::testing::Values(MergeCase{"added_remotely", std::nullopt, std::nullopt, T1, "remote"},
                      MergeCase{"added_locally", std::nullopt, T1, std::nullopt, "local"},
                      MergeCase{"added_both_remote_later", std::nullopt, T1, T2, "remote"},
                      MergeCase{"added_both_local_later", std::nullopt, T2, T1, "local"},
                      MergeCase{"edited_both_equal_keeps_local", T1, T2, T2, "local"},
                      MergeCase{"edited_both_remote_later", T1, T1, T2, "remote"},
                      MergeCase{"deleted_remotely_edited_locally", T1, T2, std::nullopt, std::nullopt},
                      MergeCase{"deleted_locally_edited_remotely", T1, std::nullopt, T2, std::nullopt},
                      MergeCase{"deleted_on_both", T1, std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Ids are ordered by bytes: "T-z" comes before the lowercase ids, and "t-a10" comes before "t-a9"
// because '1' < '9'.
TEST(Merge, TakesTheChosenIssueWholeAndSortsByIdBytes) {
    Issue base = make_issue("t-b", "base", T1);
    Issue local = base;
    local.description = "local description";
    local.labels = {"mine"};
    local.updated_at = T1;
    Issue remote = base;
    remote.title = "remote title";
    remote.updated_at = T2;
    std::vector<Issue> mine = {local, make_issue("t-a10", "local only")};
    std::vector<Issue> theirs = {remote, make_issue("t-a9", "remote only"), make_issue("T-z", "capital")};
    const auto merged = issues::sync::merge_three_way({base}, mine, theirs);
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0].id, "T-z");
    EXPECT_EQ(merged[1].id, "t-a10");
    EXPECT_EQ(merged[2].id, "t-a9");
    // The remote stamp T2 beats the local T1, so the remote issue is taken whole, without the
    // local description or label.
    EXPECT_EQ(merged[3], remote);  // no field of the local edit leaks in
}

// Lists sorted by id, as the writer leaves them, are merged in one walk;
// the same lists in another order must give the same result.
TEST(Merge, SortedListsGiveWhatTheSameListsInAnotherOrderGive) {
    // Ids t-100 to t-159 are created in ascending order, so all three lists start out sorted. For
    // example, n = 6 puts the id only in local and remote, and since 6 % 3 == 0, local gets T2 and
    // wins; n = 7 puts it in all three, with remote on T2.
    std::vector<Issue> base, local, remote;
    for (int n = 0; n < 60; ++n) {
        const std::string id = "t-" + std::to_string(100 + n);
        // Each id is in base, local and remote or not by the bits of n; the
        // stamps differ by n so that either side may be later.
        const std::string& early = n % 3 == 0 ? T2 : T1;
        const std::string& late = n % 3 == 0 ? T1 : T2;
        if (n & 1) base.push_back(make_issue(id, "base", T1));
        if (n & 2) local.push_back(make_issue(id, "local", early));
        if (n & 4) remote.push_back(make_issue(id, "remote", late));
    }
    auto local_sorted = local;
    auto remote_sorted = remote;
    const auto by_walk = issues::sync::merge_three_way(base, local_sorted, remote_sorted);

    // Reversing and rotating take the lists out of id order, but the merge result must not change.
    std::reverse(base.begin(), base.end());
    std::reverse(local.begin(), local.end());
    std::rotate(remote.begin(), remote.begin() + 3, remote.end());
    const auto by_index = issues::sync::merge_three_way(base, local, remote);
    EXPECT_EQ(by_walk, by_index);
    // A non-empty result keeps the comparison from passing just because both results are empty.
    EXPECT_FALSE(by_walk.empty());
}

TEST(Divergence, ParsesTwoTabSeparatedCounts) {
    using issues::sync::Divergence;
    using issues::sync::parse_divergence;
    // A leading + is accepted; a count that does not parse or is too large becomes 0 while the
    // other count is kept; any field count other than two gives 0 and 0.
    EXPECT_EQ(parse_divergence("3\t5"), (Divergence{3, 5}));
    EXPECT_EQ(parse_divergence("+2\t0"), (Divergence{2, 0}));
    EXPECT_EQ(parse_divergence("x\t4"), (Divergence{0, 4}));
    EXPECT_EQ(parse_divergence("4294967296\t1"), (Divergence{0, 1}));
    EXPECT_EQ(parse_divergence("1\t2\t3"), (Divergence{0, 0}));
    EXPECT_EQ(parse_divergence("7"), (Divergence{0, 0}));
    EXPECT_EQ(parse_divergence(""), (Divergence{0, 0}));
}

TEST(OriginUrl, RelativeLocalPathsAreThoseGitReadsFromItsDirectory) {
    // The cases show the rule: plain paths with no scheme and no host: part are relative; a colon
    // after a slash is still a path, while "host:path" is the scp-like form; the empty string is
    // not relative.
    const std::pair<std::string, bool> cases[] = {
        {"../origin.git", true},
        {"origin.git", true},
        {"./repos/x.git", true},
        {"dir/with:colon", true},  // a slash before the colon
        {"/srv/git/x.git", false},
        {"file:///srv/x.git", false},
        {"https://host/o/r", false},
        {"ssh://git@host/o/r", false},
        {"git@host:o/r.git", false},
        {"host:path", false},
        {"", false},
    };
    for (const auto& [url, relative] : cases)
        EXPECT_EQ(issues::origin::is_relative_local_url(url), relative) << url;
}

TEST(Prefix, Normalises) {
    // Normalising trims spaces, dots and hyphens from both ends and prefixes an all-digit result
    // with "mzk_"; inner spaces and case are kept. default_prefix works on the last path component
    // and falls back to "project" for "/".
    EXPECT_EQ(init::normalize_prefix("  .my-project- "), "my-project");
    EXPECT_EQ(init::normalize_prefix("..a--"), "a");
    EXPECT_EQ(init::normalize_prefix("2048"), "mzk_2048");
    EXPECT_EQ(init::normalize_prefix("my project"), "my project");
    EXPECT_EQ(init::normalize_prefix("Web-App"), "Web-App");
    EXPECT_EQ(init::default_prefix("/x/.my-project-"), "my-project");
    EXPECT_EQ(init::default_prefix("/x/2048"), "mzk_2048");
    EXPECT_EQ(init::default_prefix("/"), "project");
}

TEST(Prefix, Validates) {
    // Valid prefixes are 1 to 20 characters: the 20-letter one passes and the 21-letter one fails.
    // Every failure, including the non-ASCII one, gives the same message.
    for (const char* good : {"a", "myProject_2", "a-b", "abcdefghijklmnopqrst"}) {
        EXPECT_TRUE(init::validate_prefix(good).has_value()) << good;
    }
    for (const char* bad : {"", "2048", "_a", "-a", "my project", "abcdefghijklmnopqrstu", "caf\xc3\xa9",
                            "a.b"}) {
        const auto r = init::validate_prefix(bad);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error().message(),
                  "prefix must start with a letter, contain only letters/numbers/hyphens/"
                  "underscores, max 20 chars.");
    }
}

TEST(Unquote, RemovesOneMatchingPair) {
    // Surrounding spaces are trimmed, then one matching outer pair of quotes is removed; a
    // mismatched pair or a lone quote is left as it is, and inner quotes survive.
    EXPECT_EQ(init::unquote("  \"a\" "), "a");
    EXPECT_EQ(init::unquote("'b'"), "b");
    EXPECT_EQ(init::unquote("\"a'"), "\"a'");
    EXPECT_EQ(init::unquote("\""), "\"");
    EXPECT_EQ(init::unquote("'"), "'");
    EXPECT_EQ(init::unquote("\"\""), "");
    EXPECT_EQ(init::unquote("\"\"x\"\""), "\"x\"");
}

TEST(HookLines, MatchOnlyCallsOfMzk) {
    // A hit needs mzk as a separate word on a line that is not a comment; a bare "mzk" on its own,
    // "mzksync" and "mzkx" all miss.
    for (const char* hit : {"mzk sync --flush", "npx mzk sync", "exec mzk", "a mzk b"}) {
        EXPECT_TRUE(migrate::line_calls_mzk(hit)) << hit;
    }
    for (const char* miss : {"mzk", "# mzk sync", "#mzk sync", "mzksync", "npx mzkx", "telmoro sync"}) {
        EXPECT_FALSE(migrate::line_calls_mzk(miss)) << miss;
    }
}

TEST(ShellQuote, QuotesAnythingBeyondPlainWords) {
    // Plain words made of letters, digits and -_./ pass through unchanged; anything else is
    // wrapped in single quotes, with each embedded quote written as '\'', and the empty word
    // becomes ''.
    EXPECT_EQ(util::shell_quote("morsk-sync"), "morsk-sync");
    EXPECT_EQ(util::shell_quote("/tmp/a_b/.git/morsk-worktrees/x"), "/tmp/a_b/.git/morsk-worktrees/x");
    EXPECT_EQ(util::shell_quote("x$(touch y)"), "'x$(touch y)'");
    EXPECT_EQ(util::shell_quote("a'b"), "'a'\\''b'");
    EXPECT_EQ(util::shell_quote("a`b`;c&d|e"), "'a`b`;c&d|e'");
    EXPECT_EQ(util::shell_quote("my dir"), "'my dir'");
    EXPECT_EQ(util::shell_quote(""), "''");
}

TEST(ShellQuote, AShellReadsBackExactlyTheWord) {
    for (const std::string word : {"x$(touch pwned)", "a'b'' c", "`id`", "-rf /", "a\\b\n", "*"}) {
        // Each word is passed through a real /bin/sh via printf '%s' and must come back byte for
        // byte, newline and glob character included.
        auto out = util::run_process({"/bin/sh", "-c", "printf '%s' " + util::shell_quote(word)});
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->stdout_text, word);
    }
}

}  // namespace
}  // namespace telmoro
