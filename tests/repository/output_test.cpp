// Results that cannot be written to standard output fail the command, and a
// change already made stays made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "repository/repo_fixture.hpp"

extern char** environ;

namespace telmoro::test {
namespace {

namespace fs = std::filesystem;

// Each test starts from an initialized repository that already holds tm-aaa, so list, show and
// search have something to print. The issue counts below build on that one issue: two creates give
// 3, and one create gives 2.
class OutputTest : public RepoTest {
  protected:
    void SetUp() override {
        RepoTest::SetUp();
        init_repo(work());
        write_issues(work(), {make_issue("tm-aaa", "Stored issue")});
    }

    // The binary with standard output on /dev/full.
    Outcome to_full_device(const std::vector<std::string>& args) const {
        // sh takes TELMORO_BIN as $0 and the test's arguments as $@, sends stdout to /dev/full and
        // execs the binary, so the status and stderr seen are the binary's own; every write to
        // /dev/full fails with no space left.
        std::vector<std::string> argv = {"-c", "exec \"$0\" \"$@\" >/dev/full", TELMORO_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        // run_telmoro is called directly rather than through RepoTest::telmoro, so the isolated
        // global git config has to be passed here by hand.
        return run_telmoro("/bin/sh", home_.path(), work(), argv,
                           with_env("GIT_CONFIG_GLOBAL=" + git_config_.global_config().string()));
    }

    // The binary with standard output on a pipe whose reader has gone; its
    // exit status and standard error.
    Outcome to_closed_pipe(const std::vector<std::string>& args) const {
        // out carries the child's stdout and err its stderr; only err is read back.
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) {
            ADD_FAILURE() << "pipe";
            return {};
        }
        ::close(out[0]);
        // By now the read end of out is closed in this process, so the pipe has no reader and
        // every write the child makes fails with a broken pipe.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // stdin comes from /dev/null so that no command can wait on terminal input.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // The original pipe descriptors are closed in the child after being copied onto 1 and 2,
        // so the child holds no spare ends.
        posix_spawn_file_actions_addclose(&actions, out[1]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        posix_spawn_file_actions_addclose(&actions, err[1]);
        posix_spawn_file_actions_addchdir_np(&actions, work().c_str());
        // The environment is built from scratch: only HOME, the two git config settings and PATH
        // (when it is set) reach the child.
        std::vector<std::string> env = {
            "HOME=" + home_.path().string(), "GIT_CONFIG_NOSYSTEM=1",
            "GIT_CONFIG_GLOBAL=" + git_config_.global_config().string()};
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        std::vector<char*> envp;
        // The char pointers point into env and argv, so both vectors must stay alive until
        // posix_spawn returns.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv = {TELMORO_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argvp;
        for (auto& a : argv) argvp.push_back(a.data());
        argvp.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn returns an error number instead of setting errno; a nonzero rc means the
        // child never started.
        const int rc = posix_spawn(&pid, TELMORO_BIN, &actions, nullptr, argvp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        Outcome result;
        if (rc != 0) {
            ::close(err[0]);
            ADD_FAILURE() << "posix_spawn: " << rc;
            return result;
        }
        // Reading until EOF only ends because the parent's copy of err[1] was closed above;
        // otherwise read would block forever.
        char buf[4096];
        for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;)
            result.err.append(buf, static_cast<std::size_t>(n));
        ::close(err[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The status is mapped the way shells map it: an exit code as it is, a signal as 128 plus
        // its number, so a child killed by SIGPIPE does not show up as 1.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }
};

// Tests compare the whole of stderr against this string, so the message has to appear exactly
// once.
constexpr std::string_view kFull = "Error: No space left on device (os error 28)\n";

// Commands that only print text (prime, onboard, completion, config) must fail the same way as the
// --json ones.
TEST_F(OutputTest, AFullDeviceFailsEveryResultOnce) {
    const std::vector<std::vector<std::string>> commands = {
        {"list", "--json"},
        {"ready", "--json"},
        {"search", "Stored", "--json"},
        {"show", "aaa", "--json"},
        {"init", "--json"},
        {"sync", "--status", "--json"},
        {"prime"},
        {"onboard"},
        {"completion", "bash"},
        {"server", "list"},
        {"config"},
    };
    for (const auto& args : commands) {
        const Outcome run = to_full_device(args);
        EXPECT_EQ(run.status, 1) << args[0] << "\n" << run;
        EXPECT_EQ(run.err, kFull) << args[0];
    }
}

TEST_F(OutputTest, AChangeStaysMadeWhenItsReportIsLost) {
    // The issue is stored before its id or JSON is printed, so each create exits 1 but still adds
    // its issue.
    for (const std::string flag : {"--silent", "--json"}) {
        const Outcome run = to_full_device({"create", "Made " + flag, flag});
        EXPECT_EQ(run.status, 1) << run;
        EXPECT_EQ(run.err, kFull);
    }
    EXPECT_EQ(read_issues(work()).size(), 3u);

    // The sync still pushes: origin's branch matches the worktree HEAD and nothing is left
    // uncommitted.
    const Outcome sync = to_full_device({"sync", "--json"});
    EXPECT_EQ(sync.status, 1) << sync;
    EXPECT_EQ(sync.err, kFull);
    EXPECT_EQ(git(origin(), {"rev-parse", std::string(kBranch)}),
              git(worktree_of(work()), {"rev-parse", "HEAD"}));
    EXPECT_EQ(git(worktree_of(work()), {"status", "--porcelain"}), "");
}

// A reader that has gone away gives exit status 1 and an empty stderr; the create still stores
// "Piped", so the count is 2.
TEST_F(OutputTest, AReaderThatWentAwayEndsTheCommandSilently) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", "--json"}, {"prime"}, {"create", "Piped", "--silent"}}) {
        const Outcome run = to_closed_pipe(args);
        EXPECT_EQ(run.status, 1) << args[0] << "\n" << run;
        EXPECT_EQ(run.err, "") << args[0];
    }
    EXPECT_EQ(read_issues(work()).size(), 2u);
}

}  // namespace
}  // namespace telmoro::test
