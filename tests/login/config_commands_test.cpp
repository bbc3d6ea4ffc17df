// `config` and `migrate config`, run through the built binary (TELMORO_BIN).
#include <gtest/gtest.h>

#include "run_telmoro.hpp"

namespace telmoro::test {
namespace {

// The fixture adds nothing to TelmoroTest, whose helpers write config and credential files under
// dir() and run the binary.
class ConfigCommandTest : public TelmoroTest {};

// The active server is marked with * after its alias. Only "work", which has logged in, shows
// "yes".
TEST_F(ConfigCommandTest, ShowListsServersWithLoginState) {
    configure({{"home", "https://home.example"}, {"work", "https://work.example"}}, "work");
    log_in("work");
    const Outcome r = run({"config"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Active server: work\n"
              "Servers:       2\n"
              "  home: https://home.example (logged in: no)\n"
              "  work *: https://work.example (logged in: yes)\n");
}

// A truncated credential file for "b" stops the listing with status 1 after "a" has been printed.
// The error gives a position but must never echo the file's contents, so the token is absent from
// stderr.
TEST_F(ConfigCommandTest, ShowStopsAtAnInvalidCredentialFile) {
    configure({{"a", "https://a"}, {"b", "https://b"}}, "a");
    write(creds_file("b"), "{\"access_token\": \"SECRET-TOKEN\"");
    const Outcome r = run({"config"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("  a *: https://a (logged in: no)\n"), std::string::npos);
    EXPECT_NE(r.err.find("Error: invalid JSON at line 1 column"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("SECRET"), std::string::npos);
}

// set-cache-timeout rewrites the timeout in slug_cache.json, keeps the existing entries and writes
// a space after each colon. clear-cache deletes the file and reports success even when no file
// exists, which the second pass checks.
TEST_F(ConfigCommandTest, CacheTimeoutAndClear) {
    configure({{"a", "https://a"}}, "a");
    write(dir() / "slug_cache.json", R"({"cache_timeout_secs":5,"entries":{"o/r":{"alias":"a","cached_at":3}}})");
    Outcome r = run({"config", "set-cache-timeout", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Cache timeout set to 0 seconds.\n");
    const std::string cache = read(dir() / "slug_cache.json");
    EXPECT_NE(cache.find("\"cache_timeout_secs\": 0,"), std::string::npos) << cache;
    EXPECT_NE(cache.find("\"o/r\""), std::string::npos);

    for (int i = 0; i < 2; ++i) {  // also when there is no file
        r = run({"config", "clear-cache"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "Slug cache cleared.\n");
        EXPECT_FALSE(std::filesystem::exists(dir() / "slug_cache.json"));
    }
}

// With no web_url set, issue-url prints the server URL. Setting it writes web_url for the active
// server "a" only, even with --server b on the command line. Server "b" keeps an empty web_url.
TEST_F(ConfigCommandTest, IssueUrlShowsAndSetsTheActiveServerOnly) {
    configure({{"a", "https://a"}, {"b", "https://b"}}, "a");
    Outcome r = run({"config", "issue-url"});
    EXPECT_EQ(r.out, "https://a\n");

    r = run({"--server", "b", "config", "issue-url", "https://issues.a"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Issue URL set to: https://issues.a\n");
    const std::string text = read(config_file());
    EXPECT_NE(text.find("[servers.a]\nserver_url = \"https://a\"\ngrpc_url = \"\"\nweb_url = \"https://issues.a\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[servers.b]\nserver_url = \"https://b\"\ngrpc_url = \"\"\nweb_url = \"\"\n"),
              std::string::npos);
    EXPECT_EQ(run({"config", "issue-url"}).out, "https://issues.a\n");

    // configure rewrites the config anew, so the web_url set above is gone. An empty server URL
    // prints "(not set)", and an active alias with no matching server fails with status 1.
    configure({{"a", ""}}, "a");
    EXPECT_EQ(run({"config", "issue-url"}).out, "(not set)\n");
    configure({{"a", "https://a"}}, "gone");
    r = run({"config", "issue-url"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Active server 'gone' not found in config"), std::string::npos);
}

class MigrateConfigTest : public TelmoroTest {};

// Without a config file the command succeeds with a hint. With a version 2 config it rewrites
// nothing and leaves a legacy credentials.json in place.
TEST_F(MigrateConfigTest, NothingToDo) {
    Outcome r = run({"migrate", "config"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "No config file found. Run 'telmoro login' to set up.\n");

    configure({{"a", "https://a"}}, "a");
    write(dir() / "credentials.json", "{}");
    const std::string before = read(config_file());
    r = run({"migrate", "config"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Config is already v2. Nothing to migrate.\n");
    EXPECT_EQ(read(config_file()), before);
    EXPECT_TRUE(std::filesystem::exists(dir() / "credentials.json"));
}

// A config that does not parse (an unterminated string) gives status 1 and stays byte for byte.
TEST_F(MigrateConfigTest, UnparsableFileIsLeftAlone) {
    write(config_file(), "server_url = \"open\n");
    const Outcome r = run({"migrate", "config"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Could not parse config.toml"), std::string::npos);
    EXPECT_EQ(read(config_file()), "server_url = \"open\n");
}

// Top-level server_url and grpc_url mark the old layout. The stdin line answers the alias prompt
// and is trimmed to "mine", and the bracketed text is the suggestion. The JSON credentials are
// copied unchanged to the alias's file with mode 0600, although the source was 0644, and the old
// file is removed.
TEST_F(MigrateConfigTest, MovesLegacyJsonCredentialsWithOwnerOnlyMode) {
    write(config_file(), "server_url = \"https://old.example.com\"\ngrpc_url = \"https://grpc.old\"\n");
    const std::string creds = R"({"access_token":"a","refresh_token":"b","expires_at":1,"session_id":2})";
    write(dir() / "credentials.json", creds);
    std::filesystem::permissions(dir() / "credentials.json", std::filesystem::perms(0644));

    const Outcome r = run({"migrate", "config"}, "  mine  \n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "Server alias [example]: Migrated config to v2.\n  Active server: mine\n"
              "  [mine] https://old.example.com\n");
    EXPECT_EQ(read(config_file()),
              "version = 2\nactive = \"mine\"\n\n[servers.mine]\nserver_url = \"https://old.example.com\"\n"
              "grpc_url = \"https://grpc.old\"\nweb_url = \"\"\n");
    EXPECT_EQ(read(creds_file("mine")), creds);
    EXPECT_EQ(mode_of(creds_file("mine")), 0600u);
    EXPECT_FALSE(std::filesystem::exists(dir() / "credentials.json"));
}

// End of input takes the suggested alias, "telmoro" when the config has no server URL. When both
// legacy files exist, the TOML credentials win, are rewritten as indented JSON and the TOML file
// is removed.
TEST_F(MigrateConfigTest, ConvertsLegacyTomlCredentialsOverJson) {
    write(config_file(), "");
    write(dir() / "credentials.json", R"({"access_token":"json","refresh_token":"b","expires_at":1,"session_id":2})");
    write(dir() / "credentials.toml",
          "access_token = \"toml\"\nrefresh_token = \"r\"\nexpires_at = 10\nsession_id = 3\n");
    const Outcome r = run({"migrate", "config"}, "");  // end of input: the suggestion
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("  Active server: telmoro\n"), std::string::npos) << r.err;
    EXPECT_EQ(read(creds_file("telmoro")),
              "{\n  \"access_token\": \"toml\",\n  \"refresh_token\": \"r\",\n  \"expires_at\": 10,\n"
              "  \"session_id\": 3\n}");
    EXPECT_FALSE(std::filesystem::exists(dir() / "credentials.toml"));
}

// A TOML file without session_id is not converted and stays, yet the config migration still
// succeeds under alias "s" with no credential file. A blank line accepts the suggestion.
TEST_F(MigrateConfigTest, BadLegacyTomlStaysAndMigrationSucceeds) {
    write(config_file(), "server_url = \"https://s.example\"\n");
    write(dir() / "credentials.toml", "access_token = \"a\"\nrefresh_token = \"r\"\nexpires_at = 10\n");
    const Outcome r = run({"migrate", "config"}, "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir() / "credentials.toml"));
    EXPECT_FALSE(std::filesystem::exists(creds_file("s")));
    EXPECT_NE(read(config_file()).find("[servers.s]"), std::string::npos);
}

// A file already marked version 2, here lacking server_url, is refused rather than migrated. An
// alias containing path characters such as "../x" is rejected, and in both cases the file keeps
// its bytes.
TEST_F(MigrateConfigTest, RefusesDamagedVersionTwoFileAndBadAlias) {
    const std::string damaged = "version = 2\nactive = \"a\"\n[servers.a]\ngrpc_url = \"g\"\n";
    write(config_file(), damaged);
    Outcome r = run({"migrate", "config"}, "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: config.toml is already version 2; fix or delete it instead of migrating.\n");
    EXPECT_EQ(read(config_file()), damaged);

    write(config_file(), "server_url = \"https://s.example\"\n");
    r = run({"migrate", "config"}, "../x\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: Invalid server alias '../x'."), std::string::npos) << r.err;
    EXPECT_EQ(read(config_file()), "server_url = \"https://s.example\"\n");
}

}  // namespace
}  // namespace telmoro::test
