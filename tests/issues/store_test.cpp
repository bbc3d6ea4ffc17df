// Locked read-modify-write: no lost updates, no writes on "no change" or error.
#include "issues/store.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "issues/ids.hpp"
#include "issues/jsonl.hpp"
#include "support/temp_git.hpp"

namespace telmoro::issues {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TempGitRepo;

// Each test gets a fresh temporary directory. SetUp creates only the ".telmoro" directory, so
// tests start with no issue file unless they write one.
class StoreTest : public ::testing::Test {
  protected:
    TempDir dir_;
    fs::path file_ = dir_.path() / ".telmoro" / "issues.jsonl";
    void SetUp() override { fs::create_directories(file_.parent_path()); }
};

// The smallest issue the reader accepts: an id and a title.
Issue make(std::string id) {
    Issue i;
    i.id = std::move(id);
    i.title = "T";
    return i;
}

// With no file, the callback sees an empty list. After Change::write, reading back gives "a" first
// although "b" was pushed first, so the write orders issues by id.
TEST_F(StoreTest, WritesWhatTheChangeMade) {
    auto r = modify_jsonl(file_, [](std::vector<Issue>& issues) -> Result<Change> {
        EXPECT_TRUE(issues.empty());
        issues.push_back(make("b"));
        issues.push_back(make("a"));
        return Change::write;
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, Change::write);
    auto back = read_jsonl(file_);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].id, "a");
}

// Neither no_change nor an error writes anything, even after the callback cleared or grew the
// list. The call still succeeds with a line that is not JSON and with CR LF endings, the original
// bytes survive, and no file is left at jsonl_temp_path after the failure.
TEST_F(StoreTest, NoChangeAndErrorsLeaveTheFileByteForByte) {
    // Not as the writer would write it: unsorted, a bad line, CR LF.
    const std::string original =
        "{\"id\":\"z\",\"title\":\"T\"}\r\nnot json\n{\"title\":\"x\",\"id\":\"a\"}";
    TempGitRepo::write_file(file_, original);
    auto unchanged = modify_jsonl(file_, [](std::vector<Issue>& issues) -> Result<Change> {
        issues.clear();
        return Change::no_change;
    });
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(*unchanged, Change::no_change);
    EXPECT_EQ(TempGitRepo::read_file(file_), original);

    auto failed = modify_jsonl(file_, [](std::vector<Issue>& issues) -> Result<Change> {
        issues.push_back(make("new"));
        return fail("Issue not found: q");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Issue not found: q");
    EXPECT_EQ(TempGitRepo::read_file(file_), original);
    EXPECT_FALSE(fs::exists(jsonl_temp_path(file_)));
}

// Acquiring the lock refuses a symlinked directory. modify_jsonl refuses an issue file that is a
// symlink before calling the callback's write, so the link target keeps its bytes.
TEST_F(StoreTest, RefusesLinkedDirectoryAndLinkedFile) {
    TempDir elsewhere;
    const fs::path linked = dir_.path() / "linked";
    fs::create_directory_symlink(elsewhere.path(), linked);
    auto lock = IssueFileLock::acquire(linked / "issues.jsonl");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().message(), "Refusing to use " + linked.string() + ": not a directory");

    TempGitRepo::write_file(elsewhere.path() / "victim", "mine\n");
    fs::create_symlink(elsewhere.path() / "victim", file_);
    auto r =
        modify_jsonl(file_, [](std::vector<Issue>&) -> Result<Change> { return Change::write; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Refusing to use " + file_.string() + ": not a regular file");
    EXPECT_EQ(TempGitRepo::read_file(elsewhere.path() / "victim"), "mine\n");
}

// Whether `fd` becomes readable within `ms` milliseconds.
bool readable_within(int fd, int ms) {
    // poll returns 1 when the single descriptor is ready; a timeout (0) or an error (-1) both give
    // false.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// The parent takes the lock and then signals on go. The child then tries to lock and reports on
// got. No report within 300 ms shows the child is waiting. Releasing the lock must let it report
// 'y' within 20 s.
TEST_F(StoreTest, LockExcludesOtherProcessesUntilReleased) {
    // The child is forked before the lock is taken: a forked copy of the
    // locked descriptor would hold the lock itself.
    int go[2], got[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(got), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips atexit handlers and static destructors. Exit
    // code 2 means the go signal never came, and 1 means the report could not be written.
    if (child == 0) {
        ::close(go[1]);
        ::close(got[0]);
        char c;
        if (::read(go[0], &c, 1) != 1) ::_exit(2);
        auto mine = IssueFileLock::acquire(file_);
        c = mine ? 'y' : 'n';
        ::_exit(::write(got[1], &c, 1) == 1 ? 0 : 1);
    }
    ::close(go[0]);
    ::close(got[1]);
    auto lock = IssueFileLock::acquire(file_);
    ASSERT_TRUE(lock);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    EXPECT_FALSE(readable_within(got[0], 300)) << "the child got the lock while it was held";
    { auto released = std::move(*lock); }
    ASSERT_TRUE(readable_within(got[0], 20000));
    char c = 0;
    ASSERT_EQ(::read(got[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    ::close(go[1]);
    ::close(got[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Twenty processes block on the gate and each builds its id from the ids it sees under the lock.
// Afterwards the file must hold twenty issues with distinct titles, and its bytes must equal
// serialize_jsonl of what was read back.
TEST_F(StoreTest, TwentyConcurrentCreatorsLoseNothing) {
    TempGitRepo::write_file(file_, "");
    constexpr int kProcesses = 20;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int n = 0; n < kProcesses; ++n) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(gate[1]);
            char c;
            (void)!::read(gate[0], &c, 1);  // all start together when the gate closes
            auto r = modify_jsonl(file_, [n](std::vector<Issue>& issues) -> Result<Change> {
                std::vector<std::string> ids;
                for (const auto& i : issues) ids.push_back(i.id);
                Issue i;
                i.title = "issue " + std::to_string(n);
                i.created_at = now_timestamp();
                i.id = generate_id("c", i.title, "", i.created_at, ids);
                issues.push_back(std::move(i));
                return Change::write;
            });
            ::_exit(r ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto issues = read_jsonl(file_);
    ASSERT_TRUE(issues) << issues.error().message();
    std::set<std::string> titles;
    for (const auto& i : *issues) titles.insert(i.title);
    EXPECT_EQ(issues->size(), std::size_t(kProcesses));
    EXPECT_EQ(titles.size(), std::size_t(kProcesses));
    EXPECT_EQ(serialize_jsonl(*issues), TempGitRepo::read_file(file_));
}

}  // namespace
}  // namespace telmoro::issues
