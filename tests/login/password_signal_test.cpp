// A signal at the password prompt (echo off) leaves the terminal as it was.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "run_telmoro.hpp"
#include "server/test_server.hpp"

// Declared so the test can copy its own environment into the child's `envp`.
extern char** environ;

namespace telmoro::test {
namespace {

class PasswordSignalTest : public TelmoroTest {
  protected:
    // Reads the terminal until `text` has appeared (at most five seconds).
    bool wait_for(int master, const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // `seen_` keeps all output since it was last cleared, so text read during an earlier call
        // also counts.
        while (seen_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until) return false;
            pollfd p{master, POLLIN, 0};
            // The 100 ms poll timeout lets the five-second deadline be rechecked while the
            // terminal is silent.
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            // End of file or a read error, such as the child having exited, ends the wait as a
            // failure.
            if (n <= 0) return false;
            seen_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads the terminal attributes through the master side. The pty pair shares them, so this
    // shows whether the child's terminal currently echoes.
    static bool echo_on(int master) {
        termios t{};
        return ::tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }

    std::string seen_;
};

TEST_F(PasswordSignalTest, EchoComesBackWhenASignalEndsThePrompt) {
    TestServer server;
    // Built before the fork: the child only calls execve.
    std::vector<std::string> env = {"HOME=" + home_.path().string()};
    // Copies everything except HOME and the two root-option variables, so the child uses the
    // temporary home and no server address from outside.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (!entry.starts_with("HOME=") && !entry.starts_with("TELMORO_URL=") &&
            !entry.starts_with("TELMORO_GRPC_URL="))
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {TELMORO_BIN, "--grpc",   server.url(),
                                     "login",     "--method", "credentials"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Each signal gets a fresh child and pty, and `seen_` is cleared so earlier prompts cannot
    // satisfy `wait_for`.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        seen_.clear();
        int master = -1;
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execve(TELMORO_BIN, argv.data(), envp.data());
            ::_exit(127);
        }
        ASSERT_TRUE(wait_for(master, "Server URL: ")) << seen_;
        // The byte counts match the literals exactly: 20 for the URL line and 4 for the username
        // line.
        ASSERT_EQ(::write(master, "https://srv.example\n", 20), 20);
        ASSERT_TRUE(wait_for(master, "Username: ")) << seen_;
        ASSERT_EQ(::write(master, "ann\n", 4), 4);
        ASSERT_TRUE(wait_for(master, "Password: ")) << seen_;
        // The prompt can appear before echo is switched off, so this polls every 5 ms for up to
        // five seconds until ECHO is cleared.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (echo_on(master) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(echo_on(master)) << "the prompt never turned echo off";

        // Ctrl+C as typed; the other two as a session manager sends them.
        if (sig == SIGINT)
            ASSERT_EQ(::write(master, "\x03", 1), 1);
        else
            ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The child must end by that same signal rather than exit normally, and the echo flag must
        // be back on afterwards.
        EXPECT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, sig);
        EXPECT_TRUE(echo_on(master)) << "signal " << sig;
        ::close(master);
    }
}

}  // namespace
}  // namespace telmoro::test
