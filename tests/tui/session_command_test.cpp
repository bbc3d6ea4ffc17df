// `telmoro tui` before the interface takes the terminal: which servers it
// connects, its warnings and failures (run without a terminal, so a started
// interface ends at once with the terminal check).
#include <gtest/gtest.h>

#include <fstream>

#include "rpc/fixture.hpp"

namespace telmoro::test {
namespace {

// These runs have no terminal, so any command that gets as far as starting the interface ends with
// this line.
constexpr const char* kNeedsTerminal =
    "Error: The interface needs a terminal, and standard input is not one\n";

class TuiCommandTest : public ServerFixture {
  protected:
    // Servers "a" (the test server), "b" (nothing listens) and "c" (no
    // credential file), "a" active.
    void SetUp() override {
        ServerFixture::SetUp();
        config::MultiConfig cfg;
        cfg.active = "a";
        // Nothing listens on port 9, so connecting to "b" fails with a transport error.
        cfg.servers["a"] = config::ServerEntry{"http://127.0.0.1:1", server().url(), ""};
        cfg.servers["b"] = config::ServerEntry{"http://127.0.0.1:1", "http://127.0.0.1:9", ""};
        cfg.servers["c"] = config::ServerEntry{"http://127.0.0.1:1", server().url(), ""};
        ASSERT_TRUE(config::save_config(cfg).has_value());
        const Tokens t = server().open_session("root");
        // Only "a" and "b" receive credentials, so "c" stays logged out. The expiry is set an hour
        // ahead.
        for (const char* alias : {"a", "b"}) {
            ASSERT_TRUE(config::save_credentials(alias, {t.access_token, t.refresh_token,
                                                         util::unix_now() + 3600, t.session_id})
                            .has_value());
        }
    }
};

TEST_F(TuiCommandTest, WarnsOnceForAnUnreachableServerAndGoesOnWithTheRest) {
    // A plain run connects every server that has credentials. It warns once about "b", keeps "a",
    // and then stops at the terminal check with exit 1 and no output on standard output.
    const auto out = run({"tui"});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.stderr_text,
              std::string("Warning: could not connect to 'b': transport error\n") + kNeedsTerminal);
    EXPECT_EQ(out.stdout_text, "");
}

TEST_F(TuiCommandTest, NoReachableServerEndsBeforeTheTerminalIsTouched) {
    // With the credentials of "a" removed, "b" is the only candidate. Its failure ends the run
    // before the terminal check is reached.
    std::filesystem::remove(config_dir() / "a.credentials.json");
    const auto out = run({"--server", "b"});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.stderr_text,
              "Warning: could not connect to 'b': transport error\n"
              "Error: No servers reachable. Check your config with 'telmoro server list'.\n");
}

TEST_F(TuiCommandTest, TheChosenServerMustHaveCredentials) {
    // "c" has no credentials file, and the error names the login command to run.
    const auto out = run({"--server", "c", "tui"});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.stderr_text,
              "Error: Not logged in on server 'c'. Run `telmoro login --server c` first.\n");
}

TEST_F(TuiCommandTest, ABrokenCredentialFileOfAnyServerEndsTheCommand) {
    // Unreadable JSON for "b" ends the whole run with an error. This happens before any connection
    // warning and before the terminal check.
    std::ofstream(config_dir() / "b.credentials.json") << "{ not json";
    const auto out = run({"tui"});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_TRUE(out.stderr_text.starts_with("Error: ")) << out.stderr_text;
    EXPECT_EQ(out.stderr_text.find("Warning"), std::string::npos) << out.stderr_text;
    EXPECT_EQ(out.stderr_text.find("terminal"), std::string::npos) << out.stderr_text;
}

}  // namespace
}  // namespace telmoro::test
