// The built program end to end: exit statuses, output streams and the
// configuration gate, in a temporary HOME.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_git.hpp"
#include "util/process.hpp"

namespace telmoro {
namespace {

namespace fs = std::filesystem;

// The exact standard error the tests require when no server is configured.
constexpr const char* kNoServers =
    "Error: No servers configured. Run `telmoro login --add <server-url>` to get started.\n";

// Runs the built binary with a fresh temporary HOME for each test and writes configuration files
// into it.
class Binary : public ::testing::Test {
  protected:
    // The binary path is put in front of the arguments, and the working directory and HOME both
    // point at the temporary directory.
    util::ProcessOutput run(std::vector<std::string> args) {
        args.insert(args.begin(), TELMORO_BIN);
        util::ProcessOptions options;
        options.cwd = home_.path();
        options.extra_env = {"HOME=" + home_.path().string(), "TELMORO_URL", "TELMORO_GRPC_URL"};
        auto r = util::run_process(args, options);
        // A child that cannot start fails the test without stopping it; the default-built output
        // keeps the checks after it running.
        if (!r) {
            ADD_FAILURE() << r.error().message();
            return {};
        }
        return *r;
    }

    // The tests expect the configuration at this path under HOME.
    fs::path config_dir() const { return home_.path() / "Library/Application Support/telmoro"; }

    void write_config(const std::string& text) {
        fs::create_directories(config_dir());
        // The stream is a temporary, so the file is closed and complete before the next run.
        std::ofstream(config_dir() / "config.toml") << text;
    }

    void configure_one_server() {
        // A version 2 file whose active server "work" has only server_url set; the other URLs are
        // empty.
        write_config(
            "version = 2\nactive = \"work\"\n\n[servers.work]\nserver_url = "
            "\"http://127.0.0.1:9\"\ngrpc_url = \"\"\nweb_url = \"\"\n");
    }

    test::TempDir home_{"telmoro-home"};
};

TEST_F(Binary, VersionAndHelpGoToStdout) {
    auto v = run({"--version"});
    EXPECT_EQ(v.exit_code, 0);
    // Both version and help go only to standard output, with an empty standard error.
    EXPECT_EQ(v.stdout_text, "telmoro 0.1.0 (dirty)\n");
    EXPECT_EQ(v.stderr_text, "");

    auto h = run({"create", "--help"});
    EXPECT_EQ(h.exit_code, 0);
    EXPECT_NE(h.stdout_text.find("Usage: telmoro create [OPTIONS] [TITLE]"), std::string::npos);
    EXPECT_EQ(h.stderr_text, "");
}

TEST_F(Binary, UsageErrorsExitWithTwo) {
    // A misspelled subcommand exits with 2, prints nothing on standard output and suggests the
    // close match.
    auto r = run({"creat"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_NE(r.stderr_text.find("tip: a similar subcommand exists: 'create'"), std::string::npos);

    // A command group named without a subcommand is also a usage error and prints its usage line.
    auto group = run({"admin"});
    EXPECT_EQ(group.exit_code, 2);
    EXPECT_EQ(group.stdout_text, "");
    EXPECT_NE(group.stderr_text.find("Usage: telmoro admin <COMMAND>"), std::string::npos);
}

TEST_F(Binary, LocalCommandsNeedAConfiguredServer) {
    // The empty argument list runs the program with no subcommand; every case must fail in the
    // same way.
    for (const auto& args : std::vector<std::vector<std::string>>{{"create", "T"},
                                                                  {},
                                                                  {"--server", "work"},
                                                                  {"prime"},
                                                                  {"server", "add"},
                                                                  {"config"},
                                                                  {"init"}}) {
        auto r = run(args);
        // Names the first argument so a failure points at the case.
        EXPECT_EQ(r.exit_code, 1) << (args.empty() ? "(none)" : args[0]);
        EXPECT_EQ(r.stderr_text, kNoServers);
        EXPECT_EQ(r.stdout_text, "");
    }
    // Loading an absent configuration writes nothing.
    EXPECT_FALSE(fs::exists(config_dir() / "config.toml"));
}

// Only the absence of the message is checked; login's exit status is left open.
TEST_F(Binary, LoginPassesTheNoServerRule) {
    auto r = run({"login"});
    EXPECT_EQ(r.stderr_text.find("No servers configured"), std::string::npos) << r.stderr_text;
}

// These commands must neither reject the missing configuration nor create the configuration
// directory, even when server flags are given.
TEST_F(Binary, CompletionAndManpagesDoNotReadTheConfiguration) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"completion", "bash"},
             {"--server", "x", "--grpc", "y", "completion", "zsh"},
             {"manpages", (home_.path() / "man").string()}}) {
        auto r = run(args);
        // 2 would mean a usage error, for example flags placed before completion being rejected.
        EXPECT_NE(r.exit_code, 2) << r.stderr_text;
        EXPECT_EQ(r.stderr_text.find("No servers configured"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(config_dir()));
}

TEST_F(Binary, ConfigurationErrorsEndEveryOtherCommand) {
    // An unterminated string makes the file unparsable.
    write_config("server_url = \"unterminated\n");
    for (const auto& args : std::vector<std::vector<std::string>>{{"list"}, {"login"}}) {
        auto r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        // rfind with position 0 only matches at the start, so this checks that standard error
        // begins with the message.
        EXPECT_EQ(r.stderr_text.rfind("Error: Could not parse config.toml", 0), 0u)
            << r.stderr_text;
    }
    // completion skips the configuration and so never reports the broken file.
    auto c = run({"completion", "zsh"});
    EXPECT_EQ(c.stderr_text.find("config.toml"), std::string::npos) << c.stderr_text;

    // A parsable file with no version line, reported as the outdated v1 format.
    write_config("server_url = \"https://old.example\"\n");
    auto old = run({"login"});
    EXPECT_EQ(old.exit_code, 1);
    EXPECT_EQ(old.stderr_text,
              "Error: Config format outdated (v1). Run 'telmoro migrate config' to upgrade.\n");
}

TEST_F(Binary, ConfiguredServerLetsCommandsThrough) {
    configure_one_server();
    // With a server configured the command gets past the gate; 2 would mean its arguments were
    // rejected.
    auto r = run({"create"});
    EXPECT_EQ(r.stderr_text.find("No servers configured"), std::string::npos) << r.stderr_text;
    EXPECT_NE(r.exit_code, 2);
}

// Standard output is a pipe with no reader. Exit status 0 shows the program is not killed by
// SIGPIPE while printing help.
TEST_F(Binary, WritingToAClosedPipeIsNotFatal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // no reader: every write fails with EPIPE
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // The child closes its copy of the original descriptor after dup2, leaving standard output as
    // its only write end.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    char bin[] = TELMORO_BIN;
    char flag[] = "--help";
    char* argv[] = {bin, flag, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, bin, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end as well, so no writer is left outside the child.
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WIFEXITED fails when a signal ended the child, and the message names that signal.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace telmoro
