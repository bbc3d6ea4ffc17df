// Records whose text views the bytes of a read: they stay right when those
// bytes move, are released or shrink, and across reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "issues/issue_json.hpp"
#include "issues/jsonl.hpp"
#include "support/temp_git.hpp"

namespace telmoro::issues {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TempGitRepo;

Issue sample(int n) {
    Issue i;
    i.id = "m-" + std::to_string(1000 + n);
    i.title = "title " + std::to_string(n);
    i.description = std::string(200, 'd') + " \"quoted\"\n" + std::to_string(n);
    i.labels = {"plain", "tab\there"};
    i.comments.push_back(
        {"c-" + std::to_string(n), i.id, "ann", "line\nnext", "2024-01-01T00:00:00Z"});
    i.updated_at = "2024-01-02T00:00:00Z";
    return i;
}

std::string lines_of(const std::vector<Issue>& issues) {
    std::string text;
    for (const Issue& i : issues) text += issue_to_json(i) + "\n";
    return text;
}

class RecordMemoryTest : public ::testing::Test {
  protected:
    TempDir dir_;
    fs::path file_ = dir_.path() / "issues.jsonl";
    std::vector<Issue> samples(int count) {
        std::vector<Issue> out;
        for (int n = 0; n < count; ++n) out.push_back(sample(n));
        return out;
    }
};

TEST_F(RecordMemoryTest, RecordEditedAfterItsReadBufferWasReleased) {
    const std::vector<Issue> originals = samples(3);
    Issue kept;
    {
        std::string text = lines_of(originals);
        std::vector<Issue> read = parse_jsonl(text);
        ASSERT_EQ(read.size(), 3u);
        kept = read[1];
        text.assign(text.size(), 'x');  // the caller's buffer is overwritten, then freed
    }
    EXPECT_EQ(kept, originals[1]);
    kept.title = std::string("changed ") + "title";
    kept.labels.push_back("new");
    kept.comments[0].text = "edited";
    Issue expected = originals[1];
    expected.title = "changed title";
    expected.labels.push_back("new");
    expected.comments[0].text = "edited";
    EXPECT_EQ(issue_to_json(kept), issue_to_json(expected));
}

TEST_F(RecordMemoryTest, RecordEditedAfterTheListMovedAndTheFileWasRemoved) {
    const std::vector<Issue> originals = samples(4);
    ASSERT_TRUE(write_jsonl(file_, originals));
    auto read = read_jsonl(file_);
    ASSERT_TRUE(read);
    std::vector<Issue> moved = std::move(*read);
    for (int n = 0; n < 200; ++n) moved.push_back(sample(100 + n));  // reallocates
    fs::remove(file_);
    moved[2].description = moved[0].title;
    moved.erase(moved.begin());
    EXPECT_EQ(moved[1].description, "title 0");
    EXPECT_EQ(moved[1].title, originals[2].title);
    EXPECT_EQ(moved[0], originals[1]);
}

// Each line's strings with and without escapes, and an unknown key whose
// strings come before the fields.
TEST_F(RecordMemoryTest, EscapedStringsBesidePlainOnes) {
    struct Case {
        const char* line;
        const char* title;
        const char* description;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {R"({"id":"a","title":"t\"q","description":"plain","labels":["x","y\\z"]})",
         "t\"q",
         "plain",
         {"x", "y\\z"}},
        {R"({"id":"a","title":"plain","description":"\u00e9\n","labels":["\t",""]})",
         "plain",
         "\xc3\xa9\n",
         {"\t", ""}},
        {R"({"x":{"k":["s","t\"u"],"plain":"v"},"id":"a","title":"plain","description":"d"})",
         "plain",
         "d",
         {}},
        {R"({"id":"a","x":"plain","title":"plain","description":"plain\/"})",
         "plain",
         "plain/",
         {}},
        {R"(["a","\"","\"\""])", "\"", "\"\"", {}},
        // Spellings the writer does not use: upper-case hex, a surrogate pair,
        // a control by its number.
        {R"({"id":"a","title":"\u00C9t\u00e9","description":"\ud83d\ude00\u0009\u001f"})",
         "\xc3\x89t\xc3\xa9",
         "\xf0\x9f\x98\x80\t\x1f",
         {}},
    };
    for (const Case& c : cases) {
        std::string text = std::string(c.line) + "\n";
        std::vector<Issue> read = parse_jsonl(text);
        text.assign(text.size(), '"');
        ASSERT_EQ(read.size(), 1u) << c.line;
        EXPECT_EQ(read[0].title, c.title) << c.line;
        EXPECT_EQ(read[0].description, c.description) << c.line;
        EXPECT_EQ(read[0].labels, c.labels) << c.line;
        // Written back exactly as a record built from the same text.
        Issue built = read[0];
        built.title = std::string(c.title);
        built.description = std::string(c.description);
        built.labels = c.labels;
        EXPECT_EQ(issue_to_json(read[0]), issue_to_json(built)) << c.line;
    }
}

// A text kept in its escaped form is decoded at its first read; threads
// reading and copying the same records at once all see the same text.
TEST_F(RecordMemoryTest, EscapedTextsReadFromSeveralThreadsAtOnce) {
    const std::vector<Issue> originals = samples(50);
    ASSERT_TRUE(write_jsonl(file_, originals));
    auto read = read_jsonl(file_);
    ASSERT_TRUE(read);
    const std::vector<Issue>& shared = *read;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            for (std::size_t k = 0; k < shared.size(); ++k) {
                const Issue& issue = shared[(k * 7 + std::size_t(t) * 13) % shared.size()];
                const std::size_t n = std::size_t(&issue - shared.data());
                const Issue copy = issue;
                if (copy.description != originals[n].description) ++mismatches;
                if (issue.comments[0].text != originals[n].comments[0].text) ++mismatches;
            }
        });
    }
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(lines_of(shared), lines_of(originals));
}

long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Records built again and again from new text (as from a server's answers)
// give their memory back once they are gone.
TEST_F(RecordMemoryTest, NewTextOfRecordsThatAreGoneIsFreed) {
    const std::string big(512 * 1024, 'n');
    Issue kept;
    kept.title = "stays";
    const long before = resident_kb();
    for (int round = 0; round < 400; ++round) {
        Issue built;
        built.description = big;  // 200 MB in all
        ASSERT_EQ(built.description.size(), big.size());
    }
    EXPECT_LT(resident_kb() - before, 64 * 1024);
    EXPECT_EQ(kept.title, "stays");
}

TEST_F(RecordMemoryTest, RecordsKeptAcrossTwoReads) {
    const std::vector<Issue> first = samples(5);
    ASSERT_TRUE(write_jsonl(file_, first));
    auto one = read_jsonl(file_);
    ASSERT_TRUE(one);

    std::vector<Issue> second = samples(5);
    for (Issue& i : second) i.title = "second";
    ASSERT_TRUE(write_jsonl(file_, second));
    auto two = read_jsonl(file_);
    ASSERT_TRUE(two);

    EXPECT_EQ(*one, first);
    EXPECT_EQ(*two, second);
    EXPECT_EQ(lines_of(*one), lines_of(first));
}

// Another process truncating the file while it is read: each read either
// fails or gives the issues of the file as it was before or after the cut,
// never a crash; the issues before the cut stay intact.
TEST_F(RecordMemoryTest, FileShrunkInPlaceDuringAReadIsAnErrorOrItsIssues) {
    const std::vector<Issue> originals = samples(3000);
    const std::string text = lines_of(originals);
    constexpr std::size_t kCut = 3000;
    std::size_t whole_before_cut = 0;
    for (std::size_t end = text.find('\n'); end < kCut; end = text.find('\n', end + 1)) {
        ++whole_before_cut;
    }
    ASSERT_GT(whole_before_cut, 0u);
    for (int round = 0; round < 20; ++round) {
        TempGitRepo::write_file(file_, text);
        std::atomic<bool> go{false};
        std::thread cutter([&] {
            while (!go.load()) std::this_thread::yield();
            for (int k = 0; k < round * 50; ++k) std::this_thread::yield();
            ASSERT_EQ(::truncate(file_.c_str(), kCut), 0);
        });
        go.store(true);
        auto read = read_jsonl(file_);
        cutter.join();
        if (!read) {
            EXPECT_EQ(read.error().message(), "The issue file was truncated while it was read");
            continue;
        }
        ASSERT_GE(read->size(), whole_before_cut);
        ASSERT_LE(read->size(), originals.size());
        for (std::size_t k = 0; k < whole_before_cut; ++k) ASSERT_EQ((*read)[k], originals[k]);
    }
}

}  // namespace
}  // namespace telmoro::issues
