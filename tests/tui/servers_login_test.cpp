// Logging in from the interface (adding a server, logging in again) and
// changing the password, with the prompts answered through standard input.
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "config/credentials.hpp"
#include "server/discovery_http.hpp"
#include "servers_fixture.hpp"
#include "telmoro/v1/auth.pb.h"
#include "tui/actions/actions.hpp"
#include "tui/actions/login_flow.hpp"

namespace telmoro::tui::testing {
namespace {

namespace fs = std::filesystem;

// Full gRPC method paths, used to make the test server fail a method or to list the recorded
// calls.
constexpr const char* kListRepos = "/telmoro.v1.RepoQueryService/ListRepos";
constexpr const char* kChangePassword = "/telmoro.v1.AuthService/ChangePassword";

class LoginFlowTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The discovery server answers with JSON whose grpc_url points at the in-process server,
        // so a login goes from discovery to gRPC.
        discovery_ =
            std::make_unique<test::DiscoveryServer>(R"({"grpc_url":")" + server().url() + "\"}");
    }
    std::string url() const { return discovery_->url(); }
    // Runs the add-server action synchronously with standard input fed. The first line answers a
    // numbered choice, then come the username and the password. The feed is undone when add
    // returns.
    Status add(const std::string& alias, const std::string& input) {
        StdinFeed feed(input);
        return run_add_server_action(app(), {url(), alias});
    }
    std::unique_ptr<test::DiscoveryServer> discovery_;
};

TEST_F(LoginFlowTest, AddingAServerSavesConnectsAndProbesIt) {
    ASSERT_TRUE(add("new", "2\nroot\nroot-pw\n").has_value());
    EXPECT_EQ(message(), "Server 'new' connected.");
    EXPECT_TRUE(app().server_health.at("new").is_ok());
    ASSERT_TRUE(app().clients.contains("new"));
    EXPECT_EQ(app().clients.at("new").alias, "new");
    // Adding a server sets the server column flag; the relogin test below shows relogin leaves it
    // unset.
    EXPECT_TRUE(app().show_server_column);
    // No web address known: the server's own address stands in.
    EXPECT_EQ(app().web_urls.at("new"), url());

    auto cfg = config::load_config();
    ASSERT_TRUE(cfg.has_value());
    EXPECT_EQ(cfg->active, "new");
    // The saved server address is the discovery address that was given, not the gRPC address.
    EXPECT_EQ(cfg->servers.at("new").server_url, url());
    EXPECT_TRUE(fs::exists(creds_file("new")));
    // Discovered for the login and again for the connection (nothing saved).
    EXPECT_EQ(discovery_->requests(), 2);
    EXPECT_EQ(cfg->servers.at("new").grpc_url, "");
}

TEST_F(LoginFlowTest, AddressesReportedAtLoginAreSavedAndUsed) {
    // The test server reports its gRPC address and a web address at login.
    server().set_advertised_urls(server().url(), "https://web.example");
    ASSERT_TRUE(add("new", "2\nroot\nroot-pw\n").has_value());
    EXPECT_EQ(app().web_urls.at("new"), "https://web.example");
    // The reported gRPC address is stored, so the connection skips the second discovery request.
    EXPECT_EQ(config::load_config()->servers.at("new").grpc_url, server().url());
    EXPECT_EQ(discovery_->requests(), 1);
}

TEST_F(LoginFlowTest, FailuresBeforeSavingChangeNothing) {
    const std::string before = slurp(config_dir() / "config.toml");
    struct Case {
        std::string input, error;
    };
    const std::vector<Case> cases{
        {"9\n", "Invalid choice: 9"},
        {"2\n\n", "Username cannot be empty"},
        {"2\nroot\n\n", "Password cannot be empty"},
    };
    for (const auto& c : cases) {
        auto done = add("new", c.input);
        // Each bad answer fails the prompt with its own message before anything is saved.
        ASSERT_FALSE(done.has_value()) << c.input;
        EXPECT_EQ(done.error().message(), c.error);
    }
    // Valid prompts but a wrong password: the failure comes from the server.
    auto wrong = add("new", "2\nroot\nnot-it\n");
    ASSERT_FALSE(wrong.has_value());
    // After all failures the config is byte-identical, with no tokens, health entry or message
    // left behind.
    EXPECT_EQ(slurp(config_dir() / "config.toml"), before);
    EXPECT_FALSE(fs::exists(creds_file("new")));
    EXPECT_FALSE(app().server_health.contains("new"));
    EXPECT_FALSE(app().server_message);
}

TEST_F(LoginFlowTest, AFailedProbeStillEntersTheServer) {
    // Only the probe call fails; login itself goes through.
    server().fail_method(kListRepos, 13, "probe boom");
    ASSERT_TRUE(add("new", "2\nroot\nroot-pw\n").has_value());
    EXPECT_EQ(message(), "Server 'new' added but probe failed.");
    const auto& health = app().server_health.at("new");
    ASSERT_TRUE(health.is_error());
    // The health error keeps the server's own message text.
    EXPECT_NE(std::get<ServerHealth::Error>(health.value).message.find("probe boom"),
              std::string::npos);
    EXPECT_TRUE(app().clients.contains("new"));
    // A failed probe does not undo the saved tokens or the new client.
    EXPECT_TRUE(fs::exists(creds_file("new")));
}

TEST_F(LoginFlowTest, ReloginOfALoggedOutServerUsesTheConfiguredAddress) {
    configure(server().url(), url());
    app().clients.erase("t");
    // The server starts out with expired authentication and no client.
    app().server_health["t"] = ServerHealth{ServerHealth::AuthExpired{"expired"}};
    StdinFeed feed("2\nroot\nroot-pw\n");
    ASSERT_TRUE(run_relogin_action(app(), {"t"}).has_value());
    EXPECT_TRUE(app().server_health.at("t").is_ok());
    EXPECT_EQ(message(), "Server 't' connected.");
    EXPECT_FALSE(app().show_server_column);
    // The new client's server address is the discovery address passed to configure.
    EXPECT_EQ(app().clients.at("t").server_url, url());
}

TEST_F(LoginFlowTest, ReloginOfAServerFoundNowhereFailsInDiscovery) {
    app().clients.erase("t");
    // With an empty config and no client, "t" has no address anywhere.
    ASSERT_TRUE(config::save_config(config::MultiConfig{}).has_value());
    StdinFeed feed("2\n");
    // Only the choice line is fed; discovery fails before the username is read.
    auto done = run_relogin_action(app(), {"t"});
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().message(), "Failed to reach server for gRPC URL discovery");
}

// Uses the plain fixture, where "t" is logged in as root.
class ChangePasswordTest : public AppFixture {};

TEST_F(ChangePasswordTest, RefusalsComeBeforeAnyServerCall) {
    struct Case {
        std::string input, error;
    };
    // The lines are the current password, the new password, and its confirmation.
    const std::vector<Case> cases{
        {"\n", "Cancelled."},
        {"root-pw\nabc\nabc\n", "New password must be at least 4 characters."},
        // Three characters in six bytes: counted by characters.
        {"root-pw\n\xC3\xA4\xC3\xA4\xC3\xA4\n", "New password must be at least 4 characters."},
        {"root-pw\nnew-pw\nnew-pX\n", "Passwords do not match."},
        // A password keeps its blanks: " new-pw" is not "new-pw".
        {"root-pw\nnew-pw\n new-pw\n", "Passwords do not match."},
        {"", "Cancelled."},  // end of input
    };
    for (const auto& c : cases) {
        StdinFeed feed(c.input);
        auto done = run_change_password_action(app(), {"t"});
        ASSERT_FALSE(done.has_value()) << c.input;
        EXPECT_EQ(done.error().message(), c.error) << c.input;
    }
    // No refusal reached the server, and none set a screen message.
    EXPECT_TRUE(server().calls_of(kChangePassword).empty());
    EXPECT_FALSE(app().server_message);
}

TEST_F(ChangePasswordTest, ChangesThePasswordExactlyAsTyped) {
    {
        // Four characters, more bytes: long enough.
        StdinFeed feed("root-pw\n \xC3\xA4\xC3\xA4\xC3\xA4\n \xC3\xA4\xC3\xA4\xC3\xA4\n");
        // The scope ends the feed before the recorded call is inspected.
        ASSERT_TRUE(run_change_password_action(app(), {"t"}).has_value());
    }
    EXPECT_EQ(message(), "Password changed.");
    const auto calls = server().calls_of(kChangePassword);
    ASSERT_EQ(calls.size(), 1u);
    telmoro::v1::ChangePasswordRequest sent;
    // The recorded request is raw bytes, parsed back to check the exact fields sent.
    ASSERT_TRUE(sent.ParseFromString(calls[0].request));
    EXPECT_EQ(sent.current_password(), "root-pw");
    // The leading blank survives trimming, and the length is counted by characters, not bytes.
    EXPECT_EQ(sent.new_password(), " \xC3\xA4\xC3\xA4\xC3\xA4");
}

TEST_F(ChangePasswordTest, AWrongCurrentPasswordFailsWithTheServersError) {
    StdinFeed feed("nope\nnew-pw\nnew-pw\n");
    auto done = run_change_password_action(app(), {"t"});
    ASSERT_FALSE(done.has_value());
    // The server's error text is passed through in the failure.
    EXPECT_NE(done.error().message().find("current password is incorrect"), std::string::npos);
}

TEST_F(ChangePasswordTest, AServerWithoutClientIsRefused) {
    app().clients.erase("t");
    // Calls the flow directly, skipping the action wrapper, to reach the missing-client check.
    auto done = run_change_password_flow(app(), "t");
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().message(), "Not logged in to 't'");
}

}  // namespace
}  // namespace telmoro::tui::testing
