// `completion`, `manpages`, `prime` and `onboard` run through the built
// binary: no configuration needed for the first two, the gate for the others.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/agent_texts.hpp"
#include "shell_harness.hpp"
#include "util/process.hpp"

namespace telmoro::test {
namespace {

namespace fs = std::filesystem;

// Runs the built telmoro binary as a child process and checks the exact exit code, stdout and
// stderr of `completion`, `manpages`, `prime` and `onboard`. The fixture's run() puts the binary
// path in front of the arguments, points HOME at an empty scratch home and stops git's upward
// search at the scratch root, so nothing from the developer's machine is read. Tests that need a
// server call configure_a_server() first. Others assert afterwards that the home is still empty,
// which shows the command wrote no configuration. kNoServer is the exact stderr expected when
// nothing is configured.
constexpr const char* kNoServer =
    "Error: No servers configured. Run `telmoro login --add <server-url>` to get started.\n";

// A HOME without configuration, and a working directory outside any git
// repository.
class CommandsE2e : public testing::Test {
  protected:
    // tmp_ must stay declared before home_ and cwd_, because members are initialised in
    // declaration order and their initialisers read tmp_.path().
    ScratchDir tmp_;
    fs::path home_ = tmp_.path() / "home";
    fs::path cwd_ = tmp_.path() / "cwd";

    // Both directories start empty, so a later fs::is_empty(home_) shows that the binary created
    // nothing under HOME.
    void SetUp() override {
        fs::create_directories(home_);
        fs::create_directories(cwd_);
    }

    // A launch failure records a test failure and returns a default ProcessOutput, so the caller's
    // checks fail on its empty fields instead of dereferencing a missing value. Passing a
    // different bin lets a test run the binary under another name.
    util::ProcessOutput run(const std::vector<std::string>& args,
                            const std::string& bin = TELMORO_BIN) {
        std::vector<std::string> argv{bin};
        argv.insert(argv.end(), args.begin(), args.end());
        util::ProcessOptions opts;
        opts.cwd = cwd_;
        opts.extra_env = {"HOME=" + home_.string(),
                          "GIT_CEILING_DIRECTORIES=" + tmp_.path().string()};
        auto r = util::run_process(argv, opts);
        EXPECT_TRUE(r.has_value());
        return r ? *r : util::ProcessOutput{};
    }

    // Writes a minimal configuration with a single server "work" marked active, at the path this
    // test relies on the binary reading under HOME; the gRPC and web URLs are left empty.
    void configure_a_server() {
        const fs::path dir = home_ / "Library" / "Application Support" / "telmoro";
        fs::create_directories(dir);
        std::ofstream(dir / "config.toml")
            << "version = 2\nactive = \"work\"\n\n[servers.work]\n"
               "server_url = \"https://work.example\"\ngrpc_url = \"\"\nweb_url = \"\"\n";
    }
};

TEST_F(CommandsE2e, CompletionNeedsNoConfigurationAndReadsNone) {
    // Shell names in any letter case must be accepted. A script over 1000 bytes is a rough guard
    // against an empty or truncated script.
    for (const std::string shell : {"bash", "ZSH", "fish", "PowerShell", "nushell"}) {
        const auto r = run({"completion", shell});
        EXPECT_EQ(r.exit_code, 0) << shell << ": " << r.stderr_text;
        EXPECT_EQ(r.stderr_text, "") << shell;
        EXPECT_GT(r.stdout_text.size(), 1000u) << shell;
    }
    EXPECT_TRUE(fs::is_empty(home_));  // not even the configuration directory
    const auto bash = run({"completion", "bash"});
    EXPECT_TRUE(bash.stdout_text.starts_with("# bash completion for telmoro\n"));
    const auto nu = run({"completion", "nushell"});
    EXPECT_TRUE(nu.stdout_text.starts_with("module completions {\n"));
    EXPECT_TRUE(nu.stdout_text.ends_with("\nexport use completions *\n"));
}

TEST_F(CommandsE2e, UnknownShellShowsTheArgumentAsWritten) {
    // Leading or trailing blanks and the empty string are rejected, and the message repeats the
    // argument exactly as given, neither trimmed nor lower-cased.
    for (const std::string shell : {" zsh", "elvish", "Bash ", ""}) {
        const auto r = run({"completion", shell});
        EXPECT_EQ(r.exit_code, 1) << "[" << shell << "]";
        EXPECT_EQ(r.stdout_text, "");
        EXPECT_EQ(r.stderr_text, "Error: Unknown shell '" + shell +
                                     "'. Supported: bash, zsh, fish, powershell, nushell\n");
    }
}

TEST_F(CommandsE2e, ScriptsNameTelmoroWhateverTheProgramIsCalled) {
    const fs::path alias = tmp_.path() / "tm";
    // The binary is run through a symlink named tm. The scripts must still register for telmoro,
    // so the name must not come from argv[0].
    fs::create_symlink(TELMORO_BIN, alias);
    const auto bash = run({"completion", "bash"}, alias.string());
    EXPECT_EQ(bash.exit_code, 0);
    EXPECT_NE(bash.stdout_text.find("\ncomplete -F _telmoro telmoro\n"), std::string::npos);
    const auto fish = run({"completion", "fish"}, alias.string());
    EXPECT_EQ(fish.stdout_text.find(" -c tm "), std::string::npos);
    EXPECT_NE(fish.stdout_text.find("complete -c telmoro -f\n"), std::string::npos);
}

TEST_F(CommandsE2e, ManpagesWritesPagesSilentlyAndReportsTheSystemError) {
    // The relative directory is resolved against cwd_ and its missing parents are created. The
    // hidden manpages command and the help subcommand get no page.
    const auto ok = run({"manpages", "out/man1"});
    EXPECT_EQ(ok.exit_code, 0) << ok.stderr_text;
    EXPECT_EQ(ok.stdout_text, "");
    EXPECT_EQ(ok.stderr_text, "");
    EXPECT_TRUE(fs::exists(cwd_ / "out/man1/telmoro.1"));
    EXPECT_TRUE(fs::exists(cwd_ / "out/man1/telmoro-dep-list.1"));
    EXPECT_FALSE(fs::exists(cwd_ / "out/man1/telmoro-manpages.1"));
    EXPECT_FALSE(fs::exists(cwd_ / "out/man1/telmoro-help.1"));
    EXPECT_TRUE(fs::is_empty(home_));

    // A regular file where the directory should be makes the command exit 1 with the system's
    // message.
    std::ofstream(cwd_ / "plain") << "x";
    const auto bad = run({"manpages", "plain"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.stderr_text, "Error: File exists (os error 17)\n");
}

TEST_F(CommandsE2e, AgentTextsNeedAConfiguredServer) {
    // With no configuration, both commands fail the same way and print nothing on stdout.
    for (const std::string cmd : {"prime", "onboard"}) {
        const auto r = run({cmd});
        EXPECT_EQ(r.exit_code, 1) << cmd;
        EXPECT_EQ(r.stdout_text, "") << cmd;
        EXPECT_EQ(r.stderr_text, kNoServer) << cmd;
    }
}

TEST_F(CommandsE2e, AgentTextsPrintExactlyTheirText) {
    configure_a_server();
    // The output of prime is piped into head -1 through sh, so the binary's output is cut after
    // one line. The binary and the home arrive as $0 and $1, which keeps paths with spaces intact.
    // stderr must stay empty even though head stops reading early.
    const auto head = util::run_process(
        {"sh", "-c", "HOME=\"$1\" \"$0\" prime | head -1", TELMORO_BIN, home_.string()},
        fs::path(cwd_));
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->stdout_text, "# Telmoro Issue Tracking — Agent Workflow Context\n");
    EXPECT_EQ(head->stderr_text, "");

    // run_onboard is called in-process with stdout captured, which gives the reference text that
    // the binary's output must equal byte for byte.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(commands::run_onboard().has_value());
    const std::string onboard = testing::internal::GetCapturedStdout();
    const auto r = run({"onboard"});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, onboard);
    EXPECT_TRUE(
        r.stdout_text.ends_with("\nFor full workflow details and all commands: `telmoro prime`\n"));
}

}  // namespace
}  // namespace telmoro::test
