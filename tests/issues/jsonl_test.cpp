// The issue file: lenient lines, strict file, de-duplication, sorted atomic writes.
#include "issues/jsonl.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "issues/issue_json.hpp"
#include "support/temp_git.hpp"

namespace telmoro::issues {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TempGitRepo;

// Test issue with only an id and a title; every other field keeps its default.
Issue make(std::string id, std::string title = "T") {
    Issue i;
    i.id = std::move(id);
    i.title = std::move(title);
    return i;
}

std::vector<std::string> ids_of(const std::vector<Issue>& issues) {
    std::vector<std::string> ids;
    for (const auto& i : issues) ids.push_back(i.id);
    return ids;
}

// Each test gets its own temporary directory. dir_ is declared before file_, so it already exists
// when file_ is built from its path.
class JsonlTest : public ::testing::Test {
  protected:
    TempDir dir_;
    fs::path file_ = dir_.path() / "issues.jsonl";
    // A new file each time: truncating in place is slow on some file systems.
    void write(const std::string& text) {
        fs::remove(file_);
        TempGitRepo::write_file(file_, text);
    }
    std::string read() { return TempGitRepo::read_file(file_); }
};

// A missing file reads as an empty list. A directory fails with the OS error text. One invalid
// UTF-8 byte fails the whole file, even though its first line is valid.
TEST_F(JsonlTest, MissingFileIsEmptyDirectoryAndInvalidUtf8AreErrors) {
    auto missing = read_jsonl(dir_.path() / "nope.jsonl");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());

    auto directory = read_jsonl(dir_.path());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().message(), "Is a directory (os error 21)");

    write(R"({"id":"a","title":"T"})"
          "\n"
          "{\"id\":\"b\",\"title\":\"\xff\"}\n");
    auto invalid = read_jsonl(file_);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message(), "stream did not contain valid UTF-8");
}

// Lines are handled one at a time. CR LF endings and blank or white-space lines are skipped. A
// line that is not JSON is dropped, as is one with an empty id or title. Surrounding white space,
// including U+00A0, is trimmed, and a last line without a newline still counts.
TEST_F(JsonlTest, LenientPerLine) {
    write(std::string(R"({"id":"a-1","title":"first"})") + "\r\n" + "\n   \n\t\r\n" + "not json\n" +
          R"({"id":"a-2","title":""})"
          "\n" +  // empty title: dropped
          R"({"id":"","title":"x"})"
          "\n" +  // empty id: dropped
          R"({"id":"a-3","title":"  "})"
          "\n" +  // a title of spaces is kept
          "  "
          R"({"id":"a-4","title":"ws"})"
          " \u00a0\n" +  // Unicode white space trimmed
          R"({"id":"a-5","title":"last, no newline","status":"in progress","priority":" High "})");
    auto issues = read_jsonl(file_);
    ASSERT_TRUE(issues) << issues.error().message();
    // Kept lines stay in file order. The last line's "in progress" and " High " are normalised to
    // "in_progress" and "high".
    EXPECT_EQ(ids_of(*issues), (std::vector<std::string>{"a-1", "a-3", "a-4", "a-5"}));
    EXPECT_EQ(issues->back().status, "in_progress");
    EXPECT_EQ(issues->back().priority, "high");
}

// "wontfix" becomes "wont_fix" and "P3" becomes "3". Empty status and priority become "open" and
// "2", and the numeric priority 1 becomes the string "1".
TEST_F(JsonlTest, NormalisesStatusAndPriority) {
    write(R"({"id":"a","title":"T","status":"wontfix","priority":"P3"})"
          "\n"
          R"({"id":"b","title":"T","status":"","priority":""})"
          "\n"
          R"({"id":"c","title":"T","priority":1})"
          "\n");
    auto issues = read_jsonl(file_);
    ASSERT_TRUE(issues);
    ASSERT_EQ(issues->size(), 3u);
    EXPECT_EQ((*issues)[0].status, "wont_fix");
    EXPECT_EQ((*issues)[0].priority, "3");
    EXPECT_EQ((*issues)[1].status, "open");
    EXPECT_EQ((*issues)[1].priority, "2");
    EXPECT_EQ((*issues)[2].priority, "1");
}

// A repeated id stays where it first appeared but takes the content of its last accepted line. The
// rejected line with "labels": null is skipped before de-duplication, so "second version" wins.
TEST_F(JsonlTest, RepeatedIdKeepsFirstPositionAndLastContent) {
    write(R"({"id":"a-1","title":"first version"})"
          "\n"
          R"({"id":"a-2","title":"two"})"
          "\n"
          R"({"id":"a-1","title":"bad","labels":null})"
          "\n"  // rejected: does not count
          R"({"id":"a-1","title":"second version"})"
          "\n"
          R"({"id":"a-0","title":"zero"})"
          "\n"
          R"({"id":"a-2","title":"two again"})"
          "\n");
    auto issues = read_jsonl(file_);
    ASSERT_TRUE(issues);
    EXPECT_EQ(ids_of(*issues), (std::vector<std::string>{"a-1", "a-2", "a-0"}));
    EXPECT_EQ((*issues)[0].title, "second version");
    EXPECT_EQ((*issues)[1].title, "two again");
}

TEST_F(JsonlTest, RepeatedIdInSortedRun) {
    // Ids in order up to the repeat: the repeat must still be found.
    write(R"({"id":"a","title":"1"})"
          "\n"
          R"({"id":"b","title":"2"})"
          "\n"
          R"({"id":"b","title":"3"})"
          "\n"
          R"({"id":"c","title":"4"})"
          "\n"
          R"({"id":"a","title":"5"})"
          "\n");
    // The "a" after "c" is matched back to the first entry, so three issues remain, holding "5"
    // and "3".
    auto issues = read_jsonl(file_);
    ASSERT_TRUE(issues);
    EXPECT_EQ(ids_of(*issues), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ((*issues)[0].title, "5");
    EXPECT_EQ((*issues)[1].title, "3");
}

// Sorting is by raw bytes. 'B' (0x42) sorts before 'a' (0x61), and "a-10" comes before "a-9"
// because '1' < '9'. The two "a-10" entries keep their input order, the caller's list is not
// reordered, and no temporary file is left behind.
TEST_F(JsonlTest, WriteSortsByBytesStablyWithoutTouchingTheList) {
    std::vector<Issue> list = {make("b-2"), make("a-10", "first"),  make("a-9"),
                               make("B-1"), make("a-10", "second"), make("a-1")};
    const auto before = list;
    ASSERT_TRUE(write_jsonl(file_, list));
    EXPECT_EQ(list, before);
    auto text = read();
    std::string expected;
    std::vector<Issue> sorted = {make("B-1"),           make("a-1"),
                                 make("a-10", "first"), make("a-10", "second"),
                                 make("a-9"),           make("b-2")};
    for (const auto& i : sorted) expected += issue_to_json(i) + "\n";
    EXPECT_EQ(text, expected);
    EXPECT_FALSE(fs::exists(dir_.path() / "issues.jsonl.tmp"));
}

// An empty list gives a zero-byte file, which reads back as empty.
TEST_F(JsonlTest, EmptyListWritesEmptyFile) {
    ASSERT_TRUE(write_jsonl(file_, {}));
    EXPECT_EQ(fs::file_size(file_), 0u);
    auto issues = read_jsonl(file_);
    ASSERT_TRUE(issues);
    EXPECT_TRUE(issues->empty());
}

// Ids run from p-100000 to p-102999, all with six digits, so byte order equals creation order and
// the read-back list can be compared as it is. Titles of 0 to 299 characters with a non-ASCII
// letter and a tab test escaping, as do comments containing a newline on every third issue.
TEST_F(JsonlTest, RoundTripOfManyIssues) {
    std::vector<Issue> list;
    for (int n = 0; n < 3000; ++n) {
        Issue i = make("p-" + std::to_string(100000 + n), std::string(n % 300, 'x') + "\u00e9\t");
        i.labels = {"l" + std::to_string(n % 7)};
        if (n % 3 == 0) i.comments.push_back({"c", i.id, "me", "text\n", "t"});
        list.push_back(i);
    }
    ASSERT_TRUE(write_jsonl(file_, list));
    auto back = read_jsonl(file_);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, list);
    // The file holds exactly the bytes serialize_jsonl produces for the list.
    EXPECT_EQ(serialize_jsonl(list), read());
}

// Descriptions near and well above half a mebibyte, plus a short one, each ending in a two-byte
// character. Ids l-0 to l-4 are already in byte order.
TEST_F(JsonlTest, LinesLongerThanTheReadBufferAndAcrossItsEdges) {
    std::vector<Issue> list;
    for (std::size_t size : {1u << 19, (1u << 19) - 300, 3u << 20, 10u, (1u << 19) + 7}) {
        Issue i = make("l-" + std::to_string(list.size()));
        i.description = std::string(size, 'q') + "\u00e9";
        list.push_back(std::move(i));
    }
    ASSERT_TRUE(write_jsonl(file_, list));
    auto back = read_jsonl(file_);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, list);
    // The same without the final newline.
    std::string text = read();
    // Drops the final newline so the last line ends at end of file.
    text.pop_back();
    write(text);
    back = read_jsonl(file_);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, list);
}

// Opening a FIFO waits for the other side, so the writer runs on its own thread. A FIFO also
// reports no size, so the reader has to read until end of stream.
TEST_F(JsonlTest, ReadsFromAPipe) {
    const fs::path fifo = dir_.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = serialize_jsonl({make("p-1"), make("p-2")});
    std::thread writer([&] { TempGitRepo::write_file(fifo, text); });
    auto issues = read_jsonl(fifo);
    writer.join();
    ASSERT_TRUE(issues);
    EXPECT_EQ(ids_of(*issues), (std::vector<std::string>{"p-1", "p-2"}));
}

// The extension, if any, is replaced by ".jsonl.tmp", so "issues.jsonl" and "old.json" both keep
// their stem.
TEST_F(JsonlTest, TemporaryPath) {
    EXPECT_EQ(jsonl_temp_path("/x/.telmoro/issues.jsonl"),
              fs::path("/x/.telmoro/issues.jsonl.tmp"));
    EXPECT_EQ(jsonl_temp_path("/x/old.json"), fs::path("/x/old.jsonl.tmp"));
    EXPECT_EQ(jsonl_temp_path("/x/plain"), fs::path("/x/plain.jsonl.tmp"));
}

// A link already sitting at the temporary name is not written through. The file it points at stays
// unchanged, the issue file gets the new content, and the name is gone afterwards.
TEST_F(JsonlTest, LinkAtTheTemporaryNameIsNotFollowed) {
    const fs::path victim = dir_.path() / "victim.txt";
    TempGitRepo::write_file(victim, "precious\n");
    fs::create_symlink(victim, dir_.path() / "issues.jsonl.tmp");
    ASSERT_TRUE(write_jsonl(file_, {make("a")}));
    EXPECT_EQ(TempGitRepo::read_file(victim), "precious\n");
    EXPECT_EQ(read(), issue_to_json(make("a")) + "\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_.path() / "issues.jsonl.tmp")));
}

TEST_F(JsonlTest, NewFileHasDefaultPermissions) {
    // With umask 022, the new file gets mode 0644.
    mode_t old = ::umask(022);
    ASSERT_TRUE(write_jsonl(file_, {make("a")}));
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Renaming onto a non-empty directory fails. The error carries the OS error text, and the issue
// file written earlier keeps "old\n".
TEST_F(JsonlTest, FailedWriteLeavesTheFileAlone) {
    write("old\n");
    // The target is a directory that is not empty: rename fails.
    const fs::path target = dir_.path() / "sub";
    fs::create_directories(target / "x");
    auto r = write_jsonl(target, {make("a")});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("(os error"), std::string::npos);
    EXPECT_EQ(read(), "old\n");
}

// Local issues come first, in their order. A server issue is added only if its id is not local, so
// local "x-2" keeps its title. Repeats among server issues, here "x-4", are all kept.
TEST(Merge, LocalFirstThenUnknownServerIssues) {
    auto merged = merge_issues({make("x-1"), make("x-2", "local")},
                               {make("x-2", "server"), make("x-3"), make("x-4"), make("x-4")});
    EXPECT_EQ(ids_of(merged), (std::vector<std::string>{"x-1", "x-2", "x-3", "x-4", "x-4"}));
    EXPECT_EQ(merged[1].title, "local");
}

// parse_jsonl normalises by default. With normalize set to false, status and priority stay as
// written.
TEST(ParseText, NormalisingIsOptional) {
    const std::string text = R"({"id":"a","title":"T","status":"in progress","priority":"P1"})";
    EXPECT_EQ(parse_jsonl(text)[0].status, "in_progress");
    auto raw = parse_jsonl(text, {.normalize = false});
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].status, "in progress");
    EXPECT_EQ(raw[0].priority, "P1");
}

// ------------------------------------------------------------ reliability

TEST_F(JsonlTest, CutAtEveryByteOffset) {
    // Every prefix of a valid file must read without error, as after a crash mid-write. The six
    // issues carry labels, and every other one has a comment.
    std::vector<Issue> list;
    for (int n = 0; n < 6; ++n) {
        Issue i = make("c-" + std::to_string(n), "title " + std::to_string(n));
        i.priority = std::to_string(n % 5);
        i.labels = {"a", "b"};
        if (n % 2) i.comments.push_back({"1", i.id, "me", "hello", "t"});
        list.push_back(i);
    }
    const std::string full = serialize_jsonl(list);
    std::vector<std::size_t> line_ends;  // offset of each newline
    for (std::size_t k = 0; k < full.size(); ++k) {
        if (full[k] == '\n') line_ends.push_back(k);
    }
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        write(full.substr(0, cut));
        auto issues = read_jsonl(file_);
        ASSERT_TRUE(issues) << "cut " << cut;
        // A line counts once its JSON text is fully inside the prefix, that is, once its newline
        // offset k satisfies k <= cut. With cut equal to the first newline's offset, the prefix
        // ends just before that newline and still holds one whole issue; a line cut short is
        // dropped.
        std::size_t whole = 0;
        while (whole < line_ends.size() && line_ends[whole] <= cut) ++whole;
        ASSERT_EQ(issues->size(), whole) << "cut " << cut;
        for (std::size_t k = 0; k < whole; ++k) EXPECT_EQ((*issues)[k], list[k]);
    }
}

// The cut falls inside a character when the byte at the cut is a continuation byte (10xxxxxx).
// That prefix is invalid UTF-8 and the read fails, while every other cut succeeds.
TEST_F(JsonlTest, CutInsideMultiByteCharacterIsAnErrorNotACrash) {
    const std::string full = serialize_jsonl({make("m-1", "\u00e9\u20ac\U0001F600")});
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        write(full.substr(0, cut));
        auto issues = read_jsonl(file_);
        const bool inside_char =
            cut < full.size() && (static_cast<unsigned char>(full[cut]) & 0xC0) == 0x80;
        EXPECT_EQ(issues.has_value(), !inside_char) << "cut " << cut;
    }
}

// 40000 issues of about a kilobyte each make the write long enough to kill the process while the
// temporary file is being filled.
TEST_F(JsonlTest, KilledWriterLeavesTheOldFileIntact) {
    const std::vector<Issue> old = {make("o-1", "old one"), make("o-2", "old two")};
    ASSERT_TRUE(write_jsonl(file_, old));
    const std::string old_bytes = read();

    std::vector<Issue> big;
    for (int n = 0; n < 40000; ++n) {
        Issue i = make("n-" + std::to_string(n), std::string(200, 'y'));
        i.description = std::string(800, 'd');
        big.push_back(std::move(i));
    }
    const fs::path tmp = jsonl_temp_path(file_);
    bool caught_mid_write = false;
    for (int attempt = 0; attempt < 5 && !caught_mid_write; ++attempt) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child writes without the durable option and leaves through _exit, so the forked
            // copy runs no exit handlers of the test process.
            auto r = write_jsonl(file_, big, {.durable = false});
            ::_exit(r ? 0 : 1);
        }
        // Kill it as soon as the temporary file has some content.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The error_code overloads keep polling from throwing while the temporary file appears or
        // is renamed away.
        std::error_code ec;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(tmp, ec) && fs::file_size(tmp, ec) > 4096) break;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Only a kill that landed while the temporary file still existed shows the rename never
        // happened. The issue file must then still hold the old bytes and issues.
        if (WIFSIGNALED(status) && fs::exists(tmp, ec)) {
            caught_mid_write = true;
            EXPECT_EQ(read(), old_bytes);
            auto issues = read_jsonl(file_);
            ASSERT_TRUE(issues);
            EXPECT_EQ(*issues, old);
        } else {
            ASSERT_TRUE(write_jsonl(file_, old));  // it finished: start again
        }
    }
    // At least one of up to five attempts must have caught the writer mid-write.
    EXPECT_TRUE(caught_mid_write);
    // The stale temporary file does not stop the next write.
    ASSERT_TRUE(write_jsonl(file_, {make("z")}));
    // The stale temporary file is replaced, and the issue file holds only the new issue.
    EXPECT_EQ(read(), issue_to_json(make("z")) + "\n");
}

}  // namespace
}  // namespace telmoro::issues
