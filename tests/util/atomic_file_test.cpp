/*
 * Checks write_file_atomic and read_file on real files in a temporary directory. The cases cover
 * binary round trips, empty and multi-megabyte contents, exact modes whatever the umask, and
 * replacing a symlink instead of writing through it. Relative paths, error messages and concurrent
 * writers are covered too. After each write, names_in lists the directory to show that no
 * temporary file was left beside the target.
 */
#include "util/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace telmoro::util {
namespace {

namespace fs = std::filesystem;

// lstat reports on a symlink itself rather than its target. The mask keeps only the permission,
// setuid, setgid and sticky bits, dropping the file type.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Sorting makes the comparison independent of directory order.
    std::sort(names.begin(), names.end());
    return names;
}

void write_plain(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(AtomicFile, WritesBytesAndReadsThemBack) {
    test_util::TempDir dir;
    const fs::path target = dir.path() / "issues.jsonl";
    // The explicit length of 19 keeps the embedded NUL and everything after it.
    const std::string bytes = std::string("line one\n\0binary\xff\n", 19);
    ASSERT_TRUE(write_file_atomic(target, bytes));
    EXPECT_EQ(*read_file(target), bytes);
    // Without a mode argument the file is written as 0644.
    EXPECT_EQ(mode_of(target), 0644u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"issues.jsonl"});
}

TEST(AtomicFile, EmptyAndLargeContents) {
    test_util::TempDir dir;
    const fs::path target = dir.path() / "f";
    ASSERT_TRUE(write_file_atomic(target, ""));
    EXPECT_EQ(*read_file(target), "");
    // The size is 5 MiB plus 17 bytes, with a different letter every 4099 bytes, so chunks written
    // out of place or lost would change the content.
    std::string big(5 * 1024 * 1024 + 17, 'x');
    for (std::size_t k = 0; k < big.size(); k += 4099) big[k] = static_cast<char>('a' + k % 26);
    ASSERT_TRUE(write_file_atomic(target, big));
    EXPECT_EQ(*read_file(target), big);
}

TEST(AtomicFile, ReplacesExistingFileWithExactMode) {
    test_util::TempDir dir;
    const fs::path target = dir.path() / "config.toml";
    write_plain(target, "old contents that are longer than the new ones\n");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    ASSERT_TRUE(write_file_atomic(target, "new\n", 0600));
    EXPECT_EQ(*read_file(target), "new\n");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.toml"});
}

TEST(AtomicFile, ModeIsExactWhateverTheUmask) {
    test_util::TempDir dir;
    const fs::path target = dir.path() / "f";
    // A umask of 077 would strip group and other bits from a plain create, yet the result must
    // still be 0644. The old umask is restored before any assertion, so a failure cannot leak it
    // into later tests.
    const mode_t old = ::umask(077);
    const auto r = write_file_atomic(target, "x", 0644);
    ::umask(old);
    ASSERT_TRUE(r);
    EXPECT_EQ(mode_of(target), 0644u);
}

TEST(AtomicFile, SymlinkTargetIsReplacedNotWrittenThrough) {
    test_util::TempDir dir;
    const fs::path elsewhere = dir.path() / "elsewhere";
    const fs::path target = dir.path() / "link";
    write_plain(elsewhere, "untouched");
    fs::create_symlink(elsewhere, target);
    ASSERT_TRUE(write_file_atomic(target, "replaced", 0600));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(*read_file(target), "replaced");
    EXPECT_EQ(*read_file(elsewhere), "untouched");
}

TEST(AtomicFile, RelativePathWritesInCurrentDirectory) {
    test_util::TempDir dir;
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    const auto r = write_file_atomic("plain.txt", "here");
    // The working directory is restored before asserting, so a failure does not leave later tests
    // inside a removed directory.
    fs::current_path(old);
    ASSERT_TRUE(r);
    EXPECT_EQ(*read_file(dir.path() / "plain.txt"), "here");
}

TEST(AtomicFile, FailuresCarryTheSystemMessage) {
    test_util::TempDir dir;
    const auto missing_dir = write_file_atomic(dir.path() / "no" / "such" / "f", "x");
    ASSERT_FALSE(missing_dir);
    // The message is the system's text followed by "(os error 2)", with no chained causes.
    EXPECT_EQ(missing_dir.error().message(), "No such file or directory (os error 2)");
    EXPECT_TRUE(missing_dir.error().causes().empty());

    // Renaming a file over a non-empty directory fails; the temporary file goes.
    fs::create_directory(dir.path() / "d");
    write_plain(dir.path() / "d" / "inner", "x");
    const auto over_dir = write_file_atomic(dir.path() / "d", "x");
    ASSERT_FALSE(over_dir);
    EXPECT_NE(over_dir.error().message().find("(os error "), std::string::npos);
    // Only "d" remains, so the temporary file was removed after the failed rename.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"d"});
}

TEST(AtomicFile, ReadFileErrors) {
    test_util::TempDir dir;
    const auto missing = read_file(dir.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    const auto directory = read_file(dir.path());
    ASSERT_FALSE(directory);
    // On Linux, reading a directory fails with error 21, EISDIR.
    EXPECT_EQ(directory.error().message(), "Is a directory (os error 21)");
}

// Many processes rewrite one file at once while it is read: every read and the
// final file are one writer's whole version, and no temporary file remains.
TEST(AtomicFile, ConcurrentWritersLeaveOneWholeVersion) {
    test_util::TempDir dir;
    const fs::path target = dir.path() / "shared.jsonl";
    constexpr int kWriters = 12;
    constexpr int kRounds = 40;
    constexpr std::size_t kSize = 256 * 1024;
    // Each version is 256 KiB of the writer's letter, with the first 8 bytes replaced by the 7
    // digits of 1000000 + round and a newline; round 39 gives "1000039\n".
    auto version = [&](int writer, int round) {
        std::string s(kSize, static_cast<char>('A' + writer));
        s.replace(0, 8, std::to_string(1000000 + round).substr(0, 7) + "\n");
        return s;
    };
    ASSERT_TRUE(write_file_atomic(target, version(0, 0)));

    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w) {
        // Each writer is a forked process. It exits 0 only if all 40 of its writes succeed, and
        // _exit skips gtest's teardown in the child.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int bad = 0;
            for (int r = 0; r < kRounds; ++r)
                if (!write_file_atomic(target, version(w, r))) ++bad;
            ::_exit(bad == 0 ? 0 : 1);
        }
        pids.push_back(pid);
    }
    // A read that mixed two versions would hold a different size or a second letter after byte 8;
    // the fill letter is taken from the last byte.
    auto check_whole = [&](const std::string& s) {
        ASSERT_EQ(s.size(), kSize);
        const char fill = s.back();
        ASSERT_GE(fill, 'A');
        ASSERT_LT(fill, 'A' + kWriters);
        ASSERT_EQ(s.find_first_not_of(fill, 8), std::string::npos);
    };
    // 200 reads race the writers, and each must see one whole version.
    for (int k = 0; k < 200; ++k) {
        const auto now = read_file(target);
        ASSERT_TRUE(now) << now.error().message();
        check_whole(*now);
    }
    for (const pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto final_text = read_file(target);
    ASSERT_TRUE(final_text);
    check_whole(*final_text);
    // Each writer's final round is 39, so whichever finishes last, the file starts with
    // "1000039\n".
    EXPECT_EQ(final_text->substr(0, 8), "1000039\n");  // every writer's last round
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shared.jsonl"});
}

}  // namespace
}  // namespace telmoro::util
