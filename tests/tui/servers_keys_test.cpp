// Keys of the Servers screen against config.toml, the credential files and the
// slug cache in a temporary HOME.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "config/config.hpp"
#include "config/credentials.hpp"
#include "config/slug_cache.hpp"
#include "servers_fixture.hpp"

namespace telmoro::tui::testing {
namespace {

namespace fs = std::filesystem;
using term::KeyCode;

// Files may not grow past a few bytes while the guard lives, so rewriting
// config.toml fails (EFBIG) while reads, renames and deletions still work.
class TinyFileLimit {
  public:
    // Saves the current limit before changing it so the destructor can put it back. SIGXFSZ is
    // ignored first because, by default, a write past RLIMIT_FSIZE sends that signal and ends the
    // whole test process; with it ignored, the write fails with EFBIG and the code under test sees
    // an ordinary error.
    TinyFileLimit() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = saved_;
        // Only the soft limit drops to 8 bytes and the hard limit stays as saved, so the
        // destructor can raise the soft limit back without privileges.
        tiny.rlim_cur = 8;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    // The limit is lifted before the old handler returns, so no write in between can hit the tiny
    // limit while SIGXFSZ still has its default action.
    ~TinyFileLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, old_handler_);
    }

  private:
    // The limit in force before the guard, restored on destruction.
    rlimit saved_{};
    // The SIGXFSZ disposition in force before the guard, restored after the limit.
    sighandler_t old_handler_{};
};

class ServersKeysTest : public AppFixture {
  protected:
    // A second configured server "u" (sorted after "t"), logged in and listed.
    void add_second_server() {
        // The server is written both to config.toml and into the App's maps. The rename test below
        // shows that a server that is configured but has no client or health entry is not treated
        // as listed.
        auto cfg = config::load_config();
        ASSERT_TRUE(cfg.has_value());
        // The gRPC address is the same in-process server, so "u" gets a working client just like
        // "t".
        cfg->servers["u"] = config::ServerEntry{"http://u.example", server().url(), ""};
        ASSERT_TRUE(config::save_config(*cfg).has_value());
        // A separate session from the one "t" uses, so logging out or removing one server leaves
        // the other's tokens valid.
        const auto t = server().open_session("root");
        ASSERT_TRUE(config::save_credentials("u", {t.access_token, t.refresh_token,
                                                   util::unix_now() + 3600, t.session_id})
                        .has_value());
        // The same argument order as the fixture's connect: gRPC address, server address, alias.
        auto client = rpc::GrpcClient::connect(server().url(), "http://u.example", "u");
        ASSERT_TRUE(client.has_value());
        app().clients.emplace("u", *client);
        app().server_health["u"] = ServerHealth{};
    }
    // One cached slug per alias, so rename and remove tests can check that only the touched
    // alias's entries change.
    void cache_slugs() {
        slug_cache::SlugCache cache;
        cache.entries["org/a"] = {test::kAlias, 100};
        cache.entries["org/b"] = {"u", 200};
        ASSERT_TRUE(slug_cache::save_cache(cache).has_value());
    }
    // Reads config.toml back from disk. A failed load is recorded as a non-fatal failure and
    // yields an empty MultiConfig, so the caller's comparisons fail instead of dereferencing an
    // empty result.
    config::MultiConfig config() {
        auto cfg = config::load_config();
        EXPECT_TRUE(cfg.has_value());
        return cfg ? *cfg : config::MultiConfig{};
    }
};

TEST_F(ServersKeysTest, EnterMakesTheSelectedServerActive) {
    add_second_server();
    // The cursor starts on row 0 ("t"); Down selects row 1 ("u").
    press(code(KeyCode::Down));
    press(code(KeyCode::Enter));
    // Enter writes the choice to config.toml, not just to memory.
    EXPECT_EQ(config().active, "u");
    EXPECT_EQ(message(), "Active server: u");
    // Moving the cursor clears the message.
    press(code(KeyCode::Up));
    EXPECT_FALSE(app().server_message);
}

TEST_F(ServersKeysTest, LogoutDropsTheClientAndKeepsTheServerListed) {
    // On a logged-in server, L deletes the credential file and drops the client and web address.
    // The health entry stays, marked as an error, so the row is still shown.
    press(ch('L'));
    EXPECT_FALSE(fs::exists(creds_file("t")));
    EXPECT_FALSE(app().clients.contains("t"));
    EXPECT_FALSE(app().web_urls.contains("t"));
    EXPECT_EQ(app().server_health.at("t"), ServerHealth{ServerHealth::Error{"logged out"}});
    EXPECT_EQ(message(), "Logged out from 't'.");
    EXPECT_TRUE(config().servers.contains("t"));

    // Logging out again (no file left) is no failure; l queues a new login.
    press(ch('L'));
    EXPECT_EQ(message(), "Logged out from 't'.");
    press(ch('l'));
    EXPECT_EQ(app().pending_action, PendingAction{PendingAction::Relogin{"t"}});
    // With no client left, p does not queue a password change and reports the refusal instead.
    press(ch('p'));
    EXPECT_EQ(message(), "Not logged in to this server.");
}

TEST_F(ServersKeysTest, LogoutThatCannotDeleteTheTokensKeepsTheClient) {
    fs::remove(creds_file("t"));
    // The child makes the directory non-empty, so a plain remove of that path fails too.
    fs::create_directories(creds_file("t") / "x");  // unlink fails on a directory
    press(ch('L'));
    // On failure nothing in memory is dropped: the client stays and the health is unchanged.
    EXPECT_TRUE(message().starts_with("Logout failed: ")) << message();
    EXPECT_TRUE(app().clients.contains("t"));
    EXPECT_TRUE(app().server_health.at("t").is_pending());
}

TEST_F(ServersKeysTest, PasswordKeyQueuesTheChangeForALoggedInServer) {
    // Key handling only queues the action; the prompts run later, outside the key handler.
    press(ch('p'));
    EXPECT_EQ(app().pending_action, PendingAction{PendingAction::ChangePassword{"t"}});
}

TEST_F(ServersKeysTest, RenameMovesConfigTokensCacheAndMaps) {
    cache_slugs();
    // Kept so the file can be compared byte for byte after the rename, showing it was moved rather
    // than rewritten.
    const std::string tokens = slurp(creds_file("t"));
    press(ch('r'));
    // The dialog opens prefilled with the current alias. The single Backspace empties it before
    // "prod" is typed.
    EXPECT_EQ(app().rename_input, "t");
    press(code(KeyCode::Backspace));
    type("prod");
    press(code(KeyCode::Enter));

    EXPECT_EQ(message(), "Renamed 't' → 'prod'.");
    EXPECT_FALSE(app().rename_open);
    const auto cfg = config();
    // "t" was the active server, so the active alias follows the rename.
    EXPECT_EQ(cfg.active, "prod");
    EXPECT_TRUE(cfg.servers.contains("prod"));
    EXPECT_FALSE(cfg.servers.contains("t"));
    EXPECT_FALSE(fs::exists(creds_file("t")));
    EXPECT_EQ(slurp(creds_file("prod")), tokens);
    EXPECT_EQ(slug_cache::load_cache().entries.at("org/a").alias, "prod");
    // Only cache entries of the renamed alias are rewritten; the entry for "u" is untouched.
    EXPECT_EQ(slug_cache::load_cache().entries.at("org/b").alias, "u");
    EXPECT_EQ(app().server_aliases(), std::vector<std::string>{"prod"});
    EXPECT_EQ(app().web_urls.at("prod"), "http://web");
    // The moved client reads the renamed credential file.
    ASSERT_TRUE(app().clients.contains("prod"));
    EXPECT_EQ(app().clients.at("prod").alias, "prod");
    // A successful call shows the client authenticates with the tokens now stored under "prod".
    EXPECT_TRUE(app().clients.at("prod").list_repos().has_value());
}

TEST_F(ServersKeysTest, RenameRefusals) {
    add_second_server();
    struct Case {
        std::string typed;
        std::string message;
    };
    const std::vector<Case> cases{
        {"", "Alias cannot be empty."},
        {"t", "<none>"},  // unchanged: nothing to do
        {"u", "Alias 'u' already exists."},
        {"a/b", "Invalid server alias 'a/b'."},
    };
    for (const auto& c : cases) {
        // Cleared so a message left by the previous case cannot make this case pass.
        app().server_message.reset();
        press(ch('r'));
        // Undoes the prefill, so exactly the case's text is submitted.
        app().rename_input.clear();
        type(c.typed);
        press(code(KeyCode::Enter));
        EXPECT_EQ(message(), c.message) << c.typed;
        EXPECT_TRUE(app().clients.contains("t"));
        // Every refusal leaves "t" both connected and configured.
        EXPECT_TRUE(config().servers.contains("t"));
    }
    // Esc closes the dialog and forgets the text.
    press(ch('r'));
    type("x");
    press(code(KeyCode::Esc));
    EXPECT_FALSE(app().rename_open);
    EXPECT_EQ(app().rename_input, "");
}

TEST_F(ServersKeysTest, RenameOntoAConfiguredButUnlistedAliasLeavesThatServerAlone) {
    add_second_server();
    // "u" stays in config.toml but drops out of the App's maps.
    app().clients.erase("u");
    app().server_health.erase("u");
    const std::string before_config = slurp(config_dir() / "config.toml");
    const std::string u_tokens = slurp(creds_file("u"));
    press(ch('r'));
    app().rename_input = "u";
    // The refusal is checked against config.toml, not just the listed rows.
    press(code(KeyCode::Enter));
    EXPECT_EQ(message(), "Alias 'u' already exists.");
    EXPECT_EQ(slurp(config_dir() / "config.toml"), before_config);
    EXPECT_EQ(slurp(creds_file("u")), u_tokens);
    // Both config.toml and u's tokens are byte-identical, and t's file still exists, so nothing
    // was moved before the refusal.
    EXPECT_TRUE(fs::exists(creds_file("t")));
}

TEST_F(ServersKeysTest, RenameWhoseSaveFailsPutsTheTokensBack) {
    const std::string before_config = slurp(config_dir() / "config.toml");
    press(ch('r'));
    app().rename_input = "prod";
    {
        // Renames still work under the limit, but rewriting config.toml does not, so the config
        // save is the step that fails. The scope lifts the limit before the checks.
        TinyFileLimit limit;
        press(code(KeyCode::Enter));
    }
    EXPECT_TRUE(message().starts_with("Rename failed: ")) << message();
    EXPECT_EQ(slurp(config_dir() / "config.toml"), before_config);
    // After the failure, the credential file is back under "t" and nothing exists under "prod".
    EXPECT_TRUE(fs::exists(creds_file("t")));
    EXPECT_FALSE(fs::exists(creds_file("prod")));
    EXPECT_TRUE(app().clients.contains("t"));
}

TEST_F(ServersKeysTest, RenameWithoutCredentialFileStillRenamesTheRest) {
    fs::remove(creds_file("t"));
    press(ch('r'));
    app().rename_input = "prod";
    // A missing credential file is not an error: the config is renamed and no "prod" file is
    // created.
    press(code(KeyCode::Enter));
    EXPECT_EQ(message(), "Renamed 't' → 'prod'.");
    EXPECT_TRUE(config().servers.contains("prod"));
    EXPECT_FALSE(fs::exists(creds_file("prod")));
}

TEST_F(ServersKeysTest, RemoveConfirmationOnlyYesRemoves) {
    // Every key other than y or Y closes the confirmation without removing anything.
    for (const auto& cancel : {ch('n'), code(KeyCode::Esc), ch('x')}) {
        press(ch('d'));
        EXPECT_TRUE(app().confirm_remove_open);
        press(cancel);
        EXPECT_FALSE(app().confirm_remove_open);
        EXPECT_TRUE(app().server_health.contains("t"));
    }
    press(ch('d'));
    // Uppercase Y is accepted as well as y.
    press(ch('Y'));
    EXPECT_EQ(message(), "Removed 't'.");
    EXPECT_TRUE(app().server_aliases().empty());
    // With the only row gone, the cursor rests at 0.
    EXPECT_EQ(app().server_cursor, 0u);
}

TEST_F(ServersKeysTest, RemovingTheActiveServerMovesActiveAndCleansUp) {
    add_second_server();
    cache_slugs();
    press(ch('d'));
    press(ch('y'));
    const auto cfg = config();
    EXPECT_FALSE(cfg.servers.contains("t"));
    // The active alias moves to the remaining server "u".
    EXPECT_EQ(cfg.active, "u");
    EXPECT_FALSE(fs::exists(creds_file("t")));
    EXPECT_TRUE(fs::exists(creds_file("u")));
    // Only the removed alias's slug entries are dropped from the cache.
    EXPECT_FALSE(slug_cache::load_cache().entries.contains("org/a"));
    EXPECT_TRUE(slug_cache::load_cache().entries.contains("org/b"));
    EXPECT_FALSE(app().clients.contains("t"));
    EXPECT_FALSE(app().web_urls.contains("t"));

    // The last row: the cursor follows it up; then no server stays active.
    press(ch('d'));
    press(ch('y'));
    EXPECT_EQ(config().active, "");
    EXPECT_TRUE(app().server_aliases().empty());
}

TEST_F(ServersKeysTest, RemovingTheLastRowMovesTheCursorUp) {
    add_second_server();
    // The cursor is on row 1. Removing it leaves a single row, so the cursor is clamped back to 0.
    press(code(KeyCode::Down));
    press(ch('d'));
    press(ch('y'));
    EXPECT_EQ(message(), "Removed 'u'.");
    EXPECT_EQ(app().server_cursor, 0u);
}

TEST_F(ServersKeysTest, EnterWhoseSaveFailsIsNotReportedAsActive) {
    add_second_server();
    press(code(KeyCode::Down));
    {
        TinyFileLimit limit;
        // The active alias can only be stored by rewriting config.toml, which the limit makes
        // fail.
        press(code(KeyCode::Enter));
    }
    EXPECT_TRUE(message().starts_with("Activate failed: ")) << message();
    // The failure is reported and the on-disk active alias is not "u".
    EXPECT_NE(config().active, "u");
}

TEST_F(ServersKeysTest, RemoveWhoseSaveFailsKeepsServerAndTokens) {
    press(ch('d'));
    {
        TinyFileLimit limit;
        // The config save fails, so the tokens, config entry and client all stay.
        press(ch('y'));
    }
    EXPECT_TRUE(message().starts_with("Remove failed: ")) << message();
    EXPECT_TRUE(fs::exists(creds_file("t")));
    EXPECT_TRUE(config().servers.contains("t"));
    EXPECT_TRUE(app().clients.contains("t"));
}

TEST_F(ServersKeysTest, AddFormDerivesTheAliasOnTab) {
    press(ch('a'));
    ASSERT_TRUE(app().server_form_open);
    // Typed into field 0 (the URL), since the form opens on that field.
    type("https://issues.acme.io:8443/x");
    // Tab from the URL field moves to field 1 and derives the alias from the host. In this
    // example, "issues.acme.io" gives "acme"; the port and path play no part.
    press(code(KeyCode::Tab));
    EXPECT_EQ(app().server_form_field, 1u);
    EXPECT_EQ(app().server_form.alias, "acme");
    // Tab from the alias field does nothing; a typed alias is kept.
    press(code(KeyCode::Tab));
    EXPECT_EQ(app().server_form_field, 1u);
    // Backspace drops the last letter, giving "acm"; typing 2 makes "acm2".
    press(code(KeyCode::Backspace));
    type("2");
    // BackTab goes back to the URL field. The following Tab keeps the typed alias instead of
    // deriving it again.
    press(code(KeyCode::BackTab));
    press(code(KeyCode::Tab));
    EXPECT_EQ(app().server_form.alias, "acm2");
    press(code(KeyCode::Enter));
    EXPECT_FALSE(app().server_form_open);
    const PendingAction queued{PendingAction::AddServer{"https://issues.acme.io:8443/x", "acm2"}};
    // Enter only queues the add with both texts; no connection is made by the key handler.
    EXPECT_EQ(app().pending_action, queued);
}

TEST_F(ServersKeysTest, AddFormRefusals) {
    // "u" is configured but not listed in the interface.
    auto cfg = config();
    // An empty gRPC address is enough: the alias check only needs the entry to exist in
    // config.toml.
    cfg.servers["u"] = config::ServerEntry{"http://u.example", "", ""};
    ASSERT_TRUE(config::save_config(cfg).has_value());
    struct Case {
        std::string url, alias, message;
    };
    const std::vector<Case> cases{
        {"", "x", "Server URL is required."},
        {"https://srv.t.io", "", "Alias 't' already exists."},  // derived, listed
        {"https://u.example", "u", "Alias 'u' already exists."},
        {"https://x.example", "a/b", "Invalid server alias 'a/b'."},
    };
    for (const auto& c : cases) {
        press(ch('a'));
        // The texts are set directly, bypassing typing and Tab.
        app().server_form = ServerForm{c.url, c.alias};
        press(code(KeyCode::Enter));
        EXPECT_EQ(message(), c.message) << c.url << " " << c.alias;
        // A refused form stays open with nothing queued, so the user can correct it.
        EXPECT_TRUE(app().server_form_open);
        EXPECT_FALSE(app().pending_action);
        press(code(KeyCode::Esc));
    }
    // Esc keeps the texts until the next a.
    EXPECT_EQ(app().server_form.alias, "a/b");
    // Opening the form again with a resets both texts and puts focus on the URL field.
    press(ch('a'));
    EXPECT_EQ(app().server_form.server_url, "");
    EXPECT_EQ(app().server_form_field, 0u);
}

TEST_F(ServersKeysTest, KeysThatNeedARowDoNothingWithoutOne) {
    // Clearing both maps leaves the screen with no rows.
    app().server_health.clear();
    app().clients.clear();
    for (const auto& k : {code(KeyCode::Enter), ch('d'), ch('r'), ch('l'), ch('L'), ch('p')}) {
        press(k);
        EXPECT_FALSE(app().pending_action);
        EXPECT_FALSE(app().confirm_remove_open || app().rename_open);
        EXPECT_FALSE(app().server_message);
    }
    // Enter with no row never wrote an active alias.
    EXPECT_EQ(config().active, test::kAlias);
}

TEST_F(ServersKeysTest, LeavingGoesBackToTheDashboard) {
    app().server_message = "x";
    app().clients.clear();
    app().show_server_column = true;
    // q returns to the dashboard and resets the screen's message and the server column flag.
    press(ch('q'));
    EXPECT_TRUE(app().view.is_dashboard());
    EXPECT_FALSE(app().server_message);
    EXPECT_FALSE(app().show_server_column);
}

}  // namespace
}  // namespace telmoro::tui::testing
