/*
 * Tests local issue discovery. slug_from_origin_url turns git remote URLs into lowercase path
 * slugs. parse_jsonl reads an issue file line by line, skipping what it cannot use and letting the
 * last line of an id win. detect_telmoro_repo finds the issue file inside a real git repository
 * built under a temporary HOME. DetectTest moves the process into that repository and must move it
 * back before the home is deleted.
 */
#include "issues/repo_detection.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_home.hpp"
#include "util/process.hpp"

namespace telmoro::local_issues {
namespace {

TEST(SlugFromOrigin, Table) {
    // The table shows the rules: the host and any port are dropped, the path is lowercased
    // (non-ASCII letters too), a final .git is stripped and nested groups are kept. A one-segment
    // path, an '@' in the path, a bare local path, a file URL or a host-colon form without an
    // owner gives nullopt. After a trailing slash, .git is no longer stripped.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://HOST/Owner/Repo.git", "owner/repo"},
        {"ssh://git@HOST:22/owner/repo", "owner/repo"},
        {"git@HOST:Owner/Repo.git", "owner/repo"},
        {"git+ssh://git@HOST/Ä/Repo", "ä/repo"},
        {"https://HOST/group/sub/repo.git", "group/sub/repo"},
        {"https://HOST/repo", std::nullopt},
        {"https://HOST/", std::nullopt},
        {"ssh://git@HOST/Owner/Repo.git/", "owner/repo.git/"},
        {"https://HOST/a@b/repo", std::nullopt},
        {"/srv/git/repo.git", std::nullopt},
        {"file:///srv/git/owner/repo.git", std::nullopt},
        {"HOST:repo.git", std::nullopt},
    };
    // Streaming the URL after the check names the failing case in the output.
    for (const auto& [url, slug] : cases) EXPECT_EQ(slug_from_origin_url(url), slug) << url;
}

class ParseJsonlTest : public test::TempHomeTest {};

TEST_F(ParseJsonlTest, LenientReading) {
    // Only three ids survive this mix: the CRLF-ended t-1, the empty id and t-2. The blank line,
    // the non-JSON text, the array and the numeric id are all skipped rather than failing the
    // read.
    const auto file = home_ / "issues.jsonl";
    write(file,
          "{\"id\":\"t-1\",\"title\":\"first\",\"status\":\"in progress\",\"priority\":1,\"type\":\"bug\","
          "\"labels\":[\"a\",3,\"b\"],\"blocks\":[\"t-9\"],\"owner\":\"o\"}\r\n"
          "\n"
          "   not json\n"
          "[1,2]\n"
          "{\"id\":5,\"title\":\"numeric id\"}\n"
          "{\"id\":\"\",\"title\":\"\"}\n"
          "{\"id\":\"t-2\",\"title\":\"old\"}\n"
          "{\"id\":\"t-2\",\"title\":\"new\",\"issue_type\":\"task\",\"type\":\"bug\",\"comments\":["
          "{\"id\":\"c1\",\"text\":\"hi\",\"author\":7},{\"id\":\"c2\"},\"plain\"]}\n");
    auto issues = parse_jsonl(file);
    std::map<std::string, rpc::IssueSummary> by_id;
    for (auto& i : issues) by_id[i.id] = i;
    ASSERT_EQ(by_id.size(), 3u);

    const auto& first = by_id.at("t-1");
    // Per the expectations, "in progress" is normalised to an underscore, a numeric priority
    // becomes empty, and non-string labels are dropped. The blocks list from the file is not
    // carried into the summary.
    EXPECT_EQ(first.status, "in_progress");
    EXPECT_EQ(first.priority, "");
    EXPECT_EQ(first.issue_type, "bug");
    EXPECT_EQ(first.labels, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(first.blocks.empty());

    // An empty id is still an issue, and a missing status defaults to "open".
    EXPECT_EQ(by_id.at("").status, "open");

    const auto& second = by_id.at("t-2");
    EXPECT_EQ(second.title, "new");
    // When both issue_type and type are present, issue_type wins. Of the comments, only c1 is
    // kept: the id-only object and the bare string are dropped, and the numeric author is not
    // kept.
    EXPECT_EQ(second.issue_type, "task");
    ASSERT_EQ(second.comments.size(), 1u);
    EXPECT_EQ(second.comments[0], (rpc::Comment{"c1", "", "", "hi", ""}));

    // A missing file gives an empty list. So does a file whose only line holds a byte that is not
    // valid UTF-8.
    EXPECT_TRUE(parse_jsonl(home_ / "missing.jsonl").empty());
    write(file, "{\"id\":\"x\",\"title\":\"\xff\"}\n");
    EXPECT_TRUE(parse_jsonl(file).empty());
}

TEST_F(ParseJsonlTest, WantedIssuesAreThoseOfTheLastLineOfEachId) {
    const auto file = home_ / "issues.jsonl";
    // Out of id order, with repeats: the last line of an id decides.
    write(file,
          "{\"id\":\"t-2\",\"title\":\"two\",\"updated_at\":\"new\"}\n"
          "{\"id\":\"t-1\",\"title\":\"one\",\"updated_at\":\"new\"}\n"
          "{\"id\":\"t-3\",\"title\":\"three\",\"updated_at\":\"old\"}\n"
          "{\"id\":\"t-2\",\"title\":\"two again\",\"updated_at\":\"old\"}\n"
          "{\"id\":\"t-3\",\"title\":\"three again\",\"updated_at\":\"new\"}\n"
          "{\"id\":\"t-4\",\"title\":\"four\",\"updated_at\":7}\n");
    // The callback sees every line that has an id, six here, with updated_at passed as "" when it
    // is not a string (t-4's 7). The last line of an id decides its fate: t-2 goes because its
    // last stamp is "old", and t-3 stays with its later title.
    std::vector<std::pair<std::string, std::string>> asked;
    auto issues = parse_jsonl(file, [&](std::string_view id, std::string_view updated_at) {
        asked.emplace_back(id, updated_at);
        return updated_at != "old";
    });
    std::map<std::string, std::string> titles;
    for (const auto& i : issues) titles[i.id] = i.title;
    EXPECT_EQ(titles, (std::map<std::string, std::string>{
                          {"t-1", "one"}, {"t-3", "three again"}, {"t-4", "four"}}));
    EXPECT_EQ(asked.size(), 6u);
    EXPECT_EQ(asked.back(), (std::pair<std::string, std::string>{"t-4", ""}));
}

// A repository laid out as `init` leaves it; detection only looks at paths.
class DetectTest : public test::TempHomeTest {
protected:
    // The base SetUp must run first, because repo_ lives under home_. The old working directory is
    // saved before the change, so TearDown can return to it.
    void SetUp() override {
        TempHomeTest::SetUp();
        repo_ = home_ / "repo";
        std::filesystem::create_directories(repo_);
        git({"init", "-q", "-b", "main"});
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(repo_);
    }
    void TearDown() override {
        // Leaving the repo first matters: the base TearDown deletes home_, and the process would
        // otherwise sit in a removed directory.
        std::filesystem::current_path(old_cwd_);
        TempHomeTest::TearDown();
    }
    void git(std::vector<std::string> args) {
        // -C points git at repo_ whatever the current directory is, which lets SetUp run init
        // before changing into the repo.
        args.insert(args.begin(), {"git", "-C", repo_.string()});
        auto r = util::run_process(args);
        // An ASSERT here returns only from this helper, not from the calling test.
        ASSERT_TRUE(r && r->success());
    }
    void initialise(bool with_file) {
        // The repo config is written, and then the worktree directory under .git where the issue
        // file sits. with_file false leaves that directory without issues.jsonl.
        write(repo_ / ".telmoro" / "config.yaml", "sync-branch: telmoro-sync\nissue-prefix: t\n");
        const auto dir = repo_ / ".git" / "telmoro-worktrees" / "telmoro-sync" / ".telmoro";
        std::filesystem::create_directories(dir);
        if (with_file) write(dir / "issues.jsonl", "");
    }
    std::filesystem::path repo_;
    std::filesystem::path old_cwd_;
};

TEST_F(DetectTest, NotInitialisedOrWithoutIssueFileGivesNothing) {
    // Neither a plain git repo nor one initialised without the issue file yields a context.
    EXPECT_FALSE(detect_telmoro_repo().has_value());
    initialise(false);
    EXPECT_FALSE(detect_telmoro_repo().has_value());
}

TEST_F(DetectTest, ContextWithAndWithoutOrigin) {
    initialise(true);
    auto ctx = detect_telmoro_repo();
    ASSERT_TRUE(ctx.has_value());
    EXPECT_EQ(ctx->jsonl_path.filename(), "issues.jsonl");
    EXPECT_TRUE(std::filesystem::exists(ctx->jsonl_path));
    EXPECT_FALSE(ctx->repo_slug.has_value());

    // Once origin exists, the context gains the slug derived from it, lowercased with .git
    // stripped.
    git({"remote", "add", "origin", "git@example.com:Owner/Repo.git"});
    ctx = detect_telmoro_repo();
    ASSERT_TRUE(ctx.has_value());
    EXPECT_EQ(ctx->repo_slug, "owner/repo");
}

}  // namespace
}  // namespace telmoro::local_issues
