/*
 * Runs real programs through run_process and checks what comes back: captured stdout and stderr as
 * text, the exit code or signal, and start failures reported as errors rather than exit codes.
 * Tests cover argument passing without a shell, stdin feeding, large output on both pipes at once,
 * the working directory, environment edits, signal dispositions, descriptor inheritance, lossy
 * decoding and PATH lookup. run_ok and sh wrap the calls so that a failed start fails the test and
 * yields an empty output instead of stopping it.
 */
#include "util/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace telmoro::util {
namespace {

namespace fs = std::filesystem;

// Returning an empty ProcessOutput on failure lets the caller's later expectations fail normally
// instead of dereferencing an error.
ProcessOutput run_ok(const std::vector<std::string>& argv, const ProcessOptions& options = {}) {
    auto r = run_process(argv, options);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : ProcessOutput{};
}

ProcessOutput sh(const std::string& script, const ProcessOptions& options = {}) {
    return run_ok({"sh", "-c", script}, options);
}

TEST(Process, CapturesBothStreamsAndExitCode) {
    const auto out = sh("echo out; echo err >&2; exit 3");
    EXPECT_EQ(out.stdout_text, "out\n");
    EXPECT_EQ(out.stderr_text, "err\n");
    EXPECT_EQ(out.exit_code, 3);
    EXPECT_FALSE(out.signaled);
    EXPECT_FALSE(out.success());
    EXPECT_TRUE(run_ok({"true"}).success());
}

TEST(Process, ArgumentsArePassedAsTheyAreWithoutAShell) {
    // With no shell in between, the space, the dollar sign, the semicolon and the asterisk all
    // reach printf literally.
    const auto out = run_ok({"printf", "%s|%s|", "a b", "$HOME;*"});
    EXPECT_EQ(out.stdout_text, "a b|$HOME;*|");
}

// A program that cannot be started yields a failed Result, not an exit code such as 127;
// start_error_text gives just the OS part of the message, without the "Failed to run" prefix.
TEST(Process, MissingProgramIsAnErrorNotAnExitCode) {
    const auto r = run_process({"telmoro-no-such-program-here", "x"});
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error().message(),
        "Failed to run 'telmoro-no-such-program-here': No such file or directory (os error 2)");
    EXPECT_EQ(start_error_text(r.error()), "No such file or directory (os error 2)");

    const auto abs = run_process({"/nonexistent/dir/prog"});
    ASSERT_FALSE(abs);
    EXPECT_EQ(abs.error().message(),
              "Failed to run '/nonexistent/dir/prog': No such file or directory (os error 2)");

    // An empty argument list is also an error, since there is no program to run.
    EXPECT_FALSE(run_process({}));
}

TEST(Process, NonExecutableFileIsAnError) {
    test_util::TempDir dir;
    const fs::path script = dir.path() / "script";
    {
        // fopen with "w" creates the file without any execute bit, so the first run must fail with
        // EACCES; after owner_all is set, the shebang line runs it.
        std::FILE* f = std::fopen(script.c_str(), "w");
        std::fputs("#!/bin/sh\necho hi\n", f);
        std::fclose(f);
    }
    const auto r = run_process({script.string()});
    ASSERT_FALSE(r);
    EXPECT_EQ(start_error_text(r.error()), "Permission denied (os error 13)");
    fs::permissions(script, fs::perms::owner_all);
    EXPECT_EQ(run_ok({script.string()}).stdout_text, "hi\n");
}

TEST(Process, StdinIsClosedUnlessGiven) {
    // With no stdin_text, cat sees end of input at once and does not wait on the test's own stdin;
    // an empty stdin_text behaves the same.
    EXPECT_EQ(run_ok({"cat"}).stdout_text, "");
    ProcessOptions opts;
    opts.stdin_text = "fed\nlines\n";
    EXPECT_EQ(run_ok({"cat"}, opts).stdout_text, "fed\nlines\n");
    opts.stdin_text = "";
    EXPECT_EQ(run_ok({"cat"}, opts).stdout_text, "");
}

TEST(Process, LargeOutputOnBothStreamsDoesNotDeadlock) {
    // stderr is filled first: a reader that drained stdout alone would hang.
    const auto out =
        sh("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 2500000 /dev/zero | tr '\\0' o");
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stderr_text, std::string(3000000, 'e'));
    EXPECT_EQ(out.stdout_text, std::string(2500000, 'o'));
}

TEST(Process, LargeInputAndOutputTogether) {
    // The loop stops at the first line that brings the input to at least 4 MiB, so feeding stdin
    // has to go on while tee's copies are being read from both pipes.
    std::string input;
    for (int k = 0; input.size() < 4 * 1024 * 1024; ++k)
        input += "line " + std::to_string(k) + "\n";
    ProcessOptions opts;
    opts.stdin_text = input;
    const auto out = sh("tee /dev/stderr", opts);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stdout_text, input);
    EXPECT_EQ(out.stderr_text, input);
}

TEST(Process, ChildClosingStdinEarlyIsNotAFailure) {
    ProcessOptions opts;
    // head reads only 10 bytes and exits, leaving most of the 8 MiB unwritten into a closed pipe;
    // true never reads at all. Neither case may turn the failed write into an error.
    opts.stdin_text = std::string(8 * 1024 * 1024, 'x');
    const auto out = sh("head -c 10 >/dev/null; echo done", opts);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stdout_text, "done\n");
    EXPECT_TRUE(run_ok({"true"}, opts).success());
}

TEST(Process, RunsInTheGivenDirectory) {
    test_util::TempDir dir;
    // pwd -P and fs::canonical both resolve symlinks, so a temporary directory reached through a
    // link still compares equal.
    const auto out = run_process({"pwd", "-P"}, dir.path());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdout_text, fs::canonical(dir.path()).string() + "\n");

    // A missing working directory is a start error with ENOENT, not a failing exit code.
    const auto missing = run_process({"pwd"}, dir.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(start_error_text(missing.error()), "No such file or directory (os error 2)");
}

TEST(Process, ExtraEnvironmentAddsReplacesAndRemoves) {
    ::setenv("TELMORO_TEST_KEEP", "kept", 1);
    ::setenv("TELMORO_TEST_GONE", "present", 1);
    ProcessOptions opts;
    // An entry "NAME=value" adds or replaces a variable, while a bare "NAME" removes it;
    // ${VAR-unset} prints "unset" only when the variable is absent, not when it is empty.
    opts.extra_env = {"TELMORO_TEST_NEW=new value", "TELMORO_TEST_KEEP=replaced",
                      "TELMORO_TEST_GONE"};
    const auto out =
        sh("echo \"$TELMORO_TEST_NEW|$TELMORO_TEST_KEEP|${TELMORO_TEST_GONE-unset}\"", opts);
    EXPECT_EQ(out.stdout_text, "new value|replaced|unset\n");
    // Without extra_env the child sees the test's own value, so the edits above touched only that
    // one child.
    EXPECT_EQ(sh("echo \"$TELMORO_TEST_KEEP\"").stdout_text, "kept\n");
    ::unsetenv("TELMORO_TEST_KEEP");
    ::unsetenv("TELMORO_TEST_GONE");
}

TEST(Process, SignalDeathIsReported) {
    // The shell kills itself, and the exit code follows the shell convention of 128 plus the
    // signal number, here 128 + 15.
    const auto out = sh("kill -TERM $$");
    EXPECT_TRUE(out.signaled);
    EXPECT_EQ(out.exit_code, 128 + SIGTERM);
    EXPECT_FALSE(out.success());
}

TEST(Process, ChildGetsDefaultSignalDispositions) {
    // Ignored dispositions and blocked signals are inherited across exec, so with SIGINT ignored
    // and SIGTERM blocked here, each child dies only if run_process resets both; "survived" in
    // stdout shows it did not.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &old);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
    const auto by_int = sh("kill -INT $$; echo survived");
    const auto by_term = sh("kill -TERM $$; echo survived");
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGINT, &old, nullptr);
    // The test's own settings are restored before any expectation can fail, so later tests run
    // with the usual dispositions.
    EXPECT_TRUE(by_int.signaled) << by_int.stdout_text;
    EXPECT_EQ(by_int.exit_code, 128 + SIGINT);
    EXPECT_TRUE(by_term.signaled) << by_term.stdout_text;
}

TEST(Process, InheritedDescriptorsAreClosedInTheChild) {
    const int fd = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(fd, 0);
    // Descriptor 57 has no close-on-exec flag, so it would reach the child unless run_process
    // closes every descriptor above the standard three; the shell then lists only 0, 1 and 2 in
    // its /proc fd directory.
    ASSERT_EQ(::dup2(fd, 57), 57);
    const auto out = sh("ls /proc/$$/fd");
    ::close(57);
    ::close(fd);
    EXPECT_EQ(out.stdout_text, "0\n1\n2\n");
}

TEST(Process, OutputIsDecodedLossily) {
    // Byte 0377 is never valid UTF-8, and 0342 0202 is a truncated three-byte sequence that
    // becomes one U+FFFD, not two. The stdout_valid_utf8 flag records that replacement happened,
    // while empty stderr stays valid.
    const auto out = run_ok({"printf", "a\\377b\\342\\202"});
    EXPECT_EQ(out.stdout_text,
              "a\ufffd"
              "b\ufffd");
    EXPECT_FALSE(out.stdout_valid_utf8);
    EXPECT_TRUE(out.stderr_valid_utf8);
    const auto good = run_ok({"printf", "\\342\\202\\254"});
    EXPECT_EQ(good.stdout_text, "\u20ac");
    EXPECT_TRUE(good.stdout_valid_utf8);
}

TEST(Process, UncapturedOutputGoesNowhere) {
    ProcessOptions opts;
    // With capture off the output is thrown away, but the exit code is still reported.
    opts.capture = false;
    const auto out = sh("echo out; echo err >&2; exit 4", opts);
    EXPECT_EQ(out.stdout_text, "");
    EXPECT_EQ(out.stderr_text, "");
    EXPECT_EQ(out.exit_code, 4);
}

TEST(Process, InheritedStdioRunsAndWaits) {
    ProcessOptions opts;
    // With inherit_stdio the child uses the test's own streams, so stdin_text is not fed and
    // nothing is captured.
    opts.inherit_stdio = true;
    opts.stdin_text = "ignored";
    const auto out = sh("exit 5 </dev/null", opts);
    EXPECT_EQ(out.exit_code, 5);
    EXPECT_EQ(out.stdout_text, "");
}

TEST(Process, FindOnPath) {
    // A bare name is searched for and returned as an absolute path; a name with a slash is only
    // checked where it stands, and an empty name finds nothing.
    const auto sh_path = find_on_path("sh");
    ASSERT_TRUE(sh_path);
    EXPECT_TRUE(sh_path->is_absolute());
    EXPECT_FALSE(find_on_path("telmoro-no-such-program-here"));
    EXPECT_FALSE(find_on_path(""));
    EXPECT_EQ(find_on_path("/bin/sh"), fs::path("/bin/sh"));
    EXPECT_FALSE(find_on_path("/nonexistent/sh"));
}

TEST(Process, PathOfExtraEnvironmentIsUsedForLookup) {
    test_util::TempDir dir;
    const fs::path tool = dir.path() / "telmoro-test-tool";
    {
        std::FILE* f = std::fopen(tool.c_str(), "w");
        std::fputs("#!/bin/sh\necho tool\n", f);
        std::fclose(f);
    }
    fs::permissions(tool, fs::perms::owner_all);
    ProcessOptions opts;
    // The tool exists only in the temporary directory, so it is found only if the lookup uses this
    // PATH rather than the test's own.
    opts.extra_env = {"PATH=" + dir.path().string() + ":/usr/bin:/bin"};
    EXPECT_EQ(run_ok({"telmoro-test-tool"}, opts).stdout_text, "tool\n");
}

}  // namespace
}  // namespace telmoro::util
