// The Servers and Admin screens of the built binary under tmux, against the
// in-process test server: what each key leaves in the configuration files and
// on the server.
#include <gtest/gtest.h>

#include <map>

#include "config/config.hpp"
#include "config/credentials.hpp"
#include "config/slug_cache.hpp"
#include "net/grpc_client.hpp"
#include "server/discovery_http.hpp"
#include "servers_fixture.hpp"
#include "support/tui_fixture.hpp"
#include "util/process.hpp"

namespace telmoro::test {
namespace {

namespace fs = std::filesystem;
using tui::testing::slurp;

// Fixture that drives the built interface under tmux and inspects what each key leaves in the
// configuration directory and on the test server.
class ServersTmuxTest : public TuiFixture {
  protected:
    // Starts the interface, waits for the " Telmoro " header and only then presses the screen key,
    // so the key cannot arrive before the interface reads input. EXPECT rather than ASSERT lets it
    // still return the program for the caller's later checks.
    TmuxProgram& open(const std::string& screen_key, const std::string& title) {
        TmuxProgram& tui = start_tui();
        EXPECT_TRUE(tui.shows(" Telmoro ")) << tui.screen() << tui.stderr_text();
        tui.keys({screen_key});
        EXPECT_TRUE(tui.shows(title)) << tui.screen();
        return tui;
    }
    // Types `text` and presses Enter.
    static void line(const TmuxProgram& tui, const std::string& text) {
        // An empty answer sends only Enter. Otherwise "-l" makes tmux send the text literally
        // instead of reading it as key names.
        if (!text.empty()) tui.keys({"-l", text});
        tui.keys({"Enter"});
    }
    // Each alias keeps its tokens in "<alias>.credentials.json" inside the configuration
    // directory.
    fs::path creds(const std::string& alias) {
        return config_dir() / (alias + ".credentials.json");
    }
    // A second configured server "u" on the same test server, logged in.
    void configure_second() {
        // The entry "u" points its gRPC address at the same test server, and its credentials hold
        // a fresh root session that expires an hour from now.
        auto cfg = config::load_config();
        ASSERT_TRUE(cfg.has_value());
        cfg->servers["u"] = config::ServerEntry{"http://127.0.0.1:1", server().url(), ""};
        ASSERT_TRUE(config::save_config(*cfg).has_value());
        const Tokens t = server().open_session("root");
        ASSERT_TRUE(config::save_credentials("u", {t.access_token, t.refresh_token,
                                                   util::unix_now() + 3600, t.session_id})
                        .has_value());
    }
    // Whether the pane's terminal has echo off and line mode on right now.
    bool cooked_without_echo(const TmuxProgram& tui) {
        // Asks stty about the pane's own tty, which tmux reports through the "#{pane_tty}" format,
        // because the program under test has no terminal of its own to query.
        auto out =
            util::run_process(std::vector<std::string>{"stty", "-a", "-F", tui.flag("#{pane_tty}")},
                              util::ProcessOptions{});
        if (!out) return false;
        const std::string& s = out->stdout_text;
        // The surrounding spaces matter. " -echo " does not match "-echoe" or "-echok", and "
        // icanon " does not match "-icanon".
        return s.find(" -echo ") != std::string::npos && s.find(" icanon ") != std::string::npos;
    }
    // The prompts of the plain terminal go to standard error, which the
    // harness records: waits until `text` was written `n` times.
    static bool prompted(const TmuxProgram& tui, const std::string& text, int n = 1) {
        // Each search restarts one byte past the last match, so every occurrence is counted. With
        // n = 2, a prompt written once by an earlier attempt does not satisfy the wait.
        return eventually([&] {
            const std::string err = tui.stderr_text();
            int seen = 0;
            for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
                ++seen;
            return seen >= n;
        });
    }
    void quit(TmuxProgram& tui) {
        // Ctrl-C ends the interface. The terminal must come back as it was and the exit status
        // must be 0.
        tui.keys({"C-c"});
        tui.expect_restored();
        EXPECT_EQ(tui.wait_exit(), 0) << tui.stderr_text();
    }
};

TEST_F(ServersTmuxTest, AddAServerThroughTheFormAndACredentialsLogin) {
    // The discovery endpoint answers with JSON whose grpc_url is the test server, so the form only
    // ever sees the discovery URL.
    DiscoveryServer discovery(R"({"grpc_url":")" + server().url() + "\"}");
    TmuxProgram& tui = open("s", " 1 servers ");
    tui.keys({"a"});
    ASSERT_TRUE(tui.shows(" Add Server ")) << tui.screen();
    tui.keys({"-l", discovery.url()});
    // Tab moves to the next field and BSpace edits it. After that, the typed "two" becomes the
    // alias, as the login message and the saved configuration confirm.
    tui.keys({"Tab", "BSpace"});
    line(tui, "two");
    // The login runs in the plain terminal with the interface suspended, so its prompts are
    // checked on standard error rather than on the screen.
    ASSERT_TRUE(prompted(tui, "Choice [1]: ")) << tui.stderr_text();
    EXPECT_NE(tui.stderr_text().find("\nLogging in to " + discovery.url() + " as 'two'...\n\n"),
              std::string::npos);
    // Choice "2" leads to the username and password prompts that follow.
    line(tui, "2");
    ASSERT_TRUE(prompted(tui, "Username: ")) << tui.stderr_text();
    line(tui, "root");
    ASSERT_TRUE(prompted(tui, "Password: ")) << tui.stderr_text();
    // The password is typed only once echo is off, because switching echo discards any typeahead.
    // The screen must never show it.
    ASSERT_TRUE(eventually([&] { return cooked_without_echo(tui); }));
    tui.keys({"-l", "root-pw"});
    EXPECT_EQ(tui.screen().find("root-pw"), std::string::npos);
    tui.keys({"Enter"});

    ASSERT_TRUE(tui.shows("Server 'two' connected.")) << tui.screen();
    EXPECT_TRUE(tui.shows(" 2 servers "));
    // The new server becomes the active one. Its saved URL is the discovery URL, not the gRPC
    // address it resolved to.
    const auto cfg = config::load_config();
    ASSERT_TRUE(cfg.has_value());
    EXPECT_EQ(cfg->active, "two");
    EXPECT_EQ(cfg->servers.at("two").server_url, discovery.url());
    EXPECT_TRUE(fs::exists(creds("two")));
    quit(tui);
}

TEST_F(ServersTmuxTest, AnInvalidLoginChoiceIsShownOnTheServersScreen) {
    TmuxProgram& tui = open("s", " 1 servers ");
    // "l" starts a login for the selected server, and "9" is not one of the offered choices.
    tui.keys({"l"});
    ASSERT_TRUE(prompted(tui, "Choice [1]: ")) << tui.stderr_text();
    line(tui, "9");
    EXPECT_TRUE(tui.shows("Login failed: Invalid choice: 9")) << tui.screen();
    // After the failed login the interface takes the whole screen back.
    tui.expect_full_screen();
    quit(tui);
}

TEST_F(ServersTmuxTest, RenameMovesTheFilesAndTheServerKeepsWorking) {
    // A slug cache entry under the current alias, which the rename must carry over to the new
    // name.
    slug_cache::SlugCache cache;
    cache.entries["acme/widgets"] = {kAlias, util::unix_now()};
    ASSERT_TRUE(slug_cache::save_cache(cache).has_value());
    server().add_repo("acme/widgets", "Widgets");
    TmuxProgram& tui = open("s", " 1 servers ");

    // Configured meanwhile, not listed: its name is taken all the same.
    configure_second();
    const std::string config_before = slurp(config_dir() / "config.toml");
    const std::string u_tokens = slurp(creds("u"));
    // "r" opens the rename prompt and BSpace edits the prefilled name. Because the answer "u" is
    // taken, both files must stay byte-for-byte unchanged.
    tui.keys({"r", "BSpace"});
    line(tui, "u");
    ASSERT_TRUE(tui.shows("Alias 'u' already exists.")) << tui.screen();
    EXPECT_EQ(slurp(config_dir() / "config.toml"), config_before);
    EXPECT_EQ(slurp(creds("u")), u_tokens);

    // Renaming "t" to "prod" moves the credentials file with the same content and rewrites the
    // slug cache entry.
    const std::string t_tokens = slurp(creds("t"));
    tui.keys({"r", "BSpace"});
    line(tui, "prod");
    ASSERT_TRUE(tui.shows("Renamed 't' → 'prod'.")) << tui.screen();
    EXPECT_FALSE(fs::exists(creds("t")));
    EXPECT_EQ(slurp(creds("prod")), t_tokens);
    EXPECT_EQ(slug_cache::load_cache().entries.at("acme/widgets").alias, "prod");
    EXPECT_TRUE(config::load_config()->servers.contains("prod"));

    // The dashboard reloads through the renamed server.
    server().add_repo("acme/gadgets", "Gadgets");
    tui.keys({"q"});
    EXPECT_TRUE(tui.shows("Gadgets")) << tui.screen();
    quit(tui);
}

TEST_F(ServersTmuxTest, LogoutAndRemoveUntilNoServerIsLeft) {
    configure_second();
    TmuxProgram& tui = open("s", " 2 servers ");
    // "L" deletes the credentials of "t" but keeps its configuration entry. The row then reads
    // "logged out".
    tui.keys({"L"});
    ASSERT_TRUE(tui.shows("Logged out from 't'.")) << tui.screen();
    EXPECT_TRUE(tui.shows("logged out"));
    EXPECT_FALSE(fs::exists(creds("t")));
    EXPECT_TRUE(config::load_config()->servers.contains("t"));

    // "j" selects "u" and "d" asks for confirmation. "n" keeps both servers, then "d", "y" removes
    // "u" together with its credentials.
    tui.keys({"j", "d"});
    ASSERT_TRUE(tui.shows("Remove server u? (y/n)")) << tui.screen();
    tui.keys({"n"});
    EXPECT_TRUE(tui.shows(" 2 servers "));
    tui.keys({"d", "y"});
    // Without a connected server the interface ends by itself.
    tui.expect_restored();
    EXPECT_EQ(tui.wait_exit(), 0) << tui.stderr_text();
    const auto cfg = config::load_config();
    ASSERT_TRUE(cfg.has_value());
    EXPECT_FALSE(cfg->servers.contains("u"));
    EXPECT_FALSE(fs::exists(creds("u")));
}

TEST_F(ServersTmuxTest, RemovingTheOnlyServerEndsTheInterface) {
    TmuxProgram& tui = open("s", " 1 servers ");
    // Removing the last server is confirmed with "y". The process then exits 0 on its own, leaving
    // no servers configured and no credentials file.
    tui.keys({"d", "y"});
    tui.expect_restored();
    EXPECT_EQ(tui.wait_exit(), 0) << tui.stderr_text();
    EXPECT_TRUE(config::load_config()->servers.empty());
    EXPECT_FALSE(fs::exists(creds("t")));
}

TEST_F(ServersTmuxTest, ChangeThePasswordWithPromptsWithoutEcho) {
    TmuxProgram& tui = open("s", " 1 servers ");
    // Each answer once its prompt is up and echo is off: switching echo
    // discards what was typed ahead.
    std::map<std::string, int> asked;
    const auto attempt = [&](const std::vector<std::string>& answers) {
        tui.keys({"p"});
        const char* prompts[] = {"Current password: ", "New password: ", "Confirm new password: "};
        for (std::size_t i = 0; i < answers.size(); ++i) {
            ASSERT_TRUE(prompted(tui, prompts[i], ++asked[prompts[i]])) << tui.stderr_text();
            ASSERT_TRUE(eventually([&] { return cooked_without_echo(tui); }));
            line(tui, answers[i]);
        }
    };
    // Only two answers: the too-short "abc" is rejected before the confirmation prompt is shown.
    attempt({"root-pw", "abc"});
    EXPECT_TRUE(tui.shows("Password change failed: New password must be at least 4 characters."))
        << tui.screen();
    // Two different new passwords fail at confirmation. The third attempt succeeds.
    attempt({"root-pw", "new-pw-1", "new-pw-2"});
    EXPECT_TRUE(tui.shows("Password change failed: Passwords do not match.")) << tui.screen();
    attempt({"root-pw", "new-pw-1", "new-pw-1"});
    EXPECT_TRUE(tui.shows(" Password changed.")) << tui.screen();
    // Neither prompt answers nor passwords were echoed or written anywhere.
    EXPECT_EQ(tui.stderr_text().find("new-pw"), std::string::npos);
    quit(tui);

    // A separate client, under its own alias, checks on the server that only the new password logs
    // in.
    auto client = rpc::GrpcClient::connect(server().url(), "", "_temp");
    ASSERT_TRUE(client.has_value());
    EXPECT_TRUE(client->login("root", "new-pw-1", std::nullopt).has_value());
    EXPECT_FALSE(client->login("root", "root-pw", std::nullopt).has_value());
}

TEST_F(ServersTmuxTest, AdministrationAddEditDisableRestoreDelete) {
    // A direct admin client reads the server state after each key, independent of the interface.
    auto admin = rpc::GrpcClient::connect(server().url(), "", kAlias);
    ASSERT_TRUE(admin.has_value());
    // Expects exactly one repository. If there is not exactly one, it returns an empty summary so
    // the following EXPECTs fail instead of dereferencing nothing.
    const auto only_repo = [&] {
        auto repos = admin->admin_list_repos();
        EXPECT_TRUE(repos.has_value() && repos->size() == 1);
        return repos && repos->size() == 1 ? repos->front() : rpc::AdminRepoSummary{};
    };
    TmuxProgram& tui = open("a", " Admin: Repositories ");

    tui.keys({"a"});
    ASSERT_TRUE(tui.shows(" Add Repository ")) << tui.screen();
    tui.keys({"-l", "https://github.com/org/new"});
    tui.keys({"Tab"});
    tui.keys({"-l", "New Repo"});
    // Three Tabs move from the name field to the token field.
    tui.keys({"Tab", "Tab", "Tab"});
    tui.keys({"-l", "secret-pat"});
    // The ten characters of "secret-pat" show as ten asterisks followed by the cursor bar. The
    // plain text never appears.
    EXPECT_TRUE(tui.shows("**********|")) << tui.screen();
    EXPECT_EQ(tui.screen().find("secret-pat"), std::string::npos);
    tui.keys({"Enter"});
    // The slug "org/new" comes from the URL, and the sync branch defaults to "telmoro-sync".
    ASSERT_TRUE(tui.shows("Created: org/new (branch: telmoro-sync)")) << tui.screen();
    EXPECT_EQ(only_repo().display_name, "New Repo");
    EXPECT_TRUE(only_repo().has_pat_override);

    // The edit form opens prefilled, and Tab reaches the sync branch field. The typed "dev" is
    // appended, giving "telmoro-syncdev".
    tui.keys({"e", "Tab"});
    tui.keys({"-l", "dev"});
    tui.keys({"Enter"});
    ASSERT_TRUE(tui.shows("Updated: org/new")) << tui.screen();
    EXPECT_EQ(only_repo().sync_branch, "telmoro-syncdev");

    // "d" toggles between disabled and restored. "D" deletes the repository from the server.
    tui.keys({"d"});
    ASSERT_TRUE(tui.shows("Disabled: org/new")) << tui.screen();
    EXPECT_FALSE(only_repo().enabled);
    tui.keys({"d"});
    ASSERT_TRUE(tui.shows("Restored: org/new")) << tui.screen();
    EXPECT_TRUE(only_repo().enabled);
    tui.keys({"D"});
    ASSERT_TRUE(tui.shows("Deleted: org/new")) << tui.screen();
    EXPECT_TRUE(admin->admin_list_repos()->empty());
    quit(tui);
}

}  // namespace
}  // namespace telmoro::test
