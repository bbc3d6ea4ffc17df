// `server`, `logout` and `login` through the browser, run through the built binary (TELMORO_BIN).
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "run_telmoro.hpp"
#include "util/time.hpp"

namespace telmoro::test {
namespace {

// Same layout as the `server list` rows: fields of 2, 15, 40 and 8 characters, with the status
// starting at column 60.
std::string row(const std::string& marker, const std::string& alias, const std::string& url,
                const std::string& status) {
    return fmt::format("{:<2} {:<15} {:<40} {:<8}\n", marker, alias, url, status);
}

// The header row has an empty marker and is followed by exactly 70 dashes.
const std::string kHeader = row("", "ALIAS", "URL", "STATUS") + std::string(70, '-') + "\n";

class ServerCommandTest : public TelmoroTest {};

// With no credential files, each row reads `no creds` and the list succeeds.
TEST_F(ServerCommandTest, ListWithoutCredentialsNeedsNoNetwork) {
    configure({{"a", "https://a.example"}, {"b", "https://b.example"}}, "a");
    const Outcome r = run({"server", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHeader + row("*", "a", "https://a.example", "no creds") +
                         row(" ", "b", "https://b.example", "no creds"));
}

// Entries are listed in order, and the bad file for `b` ends the run with status 1. Row `a` is
// already printed, and `c` never appears.
TEST_F(ServerCommandTest, ListStopsAtAnInvalidCredentialFile) {
    configure({{"a", "https://a"}, {"b", "https://b"}, {"c", "https://c"}}, "a");
    write(creds_file("b"), "not json");
    const Outcome r = run({"server", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kHeader + row("*", "a", "https://a", "no creds"));
    EXPECT_EQ(r.err, "Error: invalid JSON at line 1 column 2\n");
}

TEST_F(ServerCommandTest, UseSetsActive) {
    configure({{"a", "https://a"}, {"b", "https://b"}}, "a");
    // Switching the active server rewrites only the `active` key, and the message goes to standard
    // error.
    Outcome r = run({"server", "use", "b"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Active server set to 'b'.\n");
    EXPECT_NE(read(config_file()).find("active = \"b\"\n"), std::string::npos);
    // An unknown alias fails with status 1.
    r = run({"server", "use", "zz"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Server 'zz' not found.\n");
}

// Renaming moves the config entry, the credentials file and every cache entry that names the old
// alias. Entries that name other aliases keep theirs.
TEST_F(ServerCommandTest, RenameMovesCredentialsAndCacheEntries) {
    configure({{"a", "https://a"}, {"b", "https://b"}}, "a");
    log_in("a", "tok-a");
    write(dir() / "slug_cache.json",
          R"({"cache_timeout_secs":60,"entries":{"o/r":{"alias":"a","cached_at":3},"o/s":{"alias":"b","cached_at":4}}})");
    const Outcome r = run({"server", "rename", "a", "c"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Server 'a' renamed to 'c'.\n");
    // The renamed entry keeps its URL and follows `b`, so entries are written in alias order. The
    // active alias follows the rename.
    EXPECT_EQ(read(config_file()),
              "version = 2\nactive = \"c\"\n\n[servers.b]\nserver_url = \"https://b\"\ngrpc_url = \"\"\nweb_url = \"\"\n"
              "\n[servers.c]\nserver_url = \"https://a\"\ngrpc_url = \"\"\nweb_url = \"\"\n");
    EXPECT_FALSE(std::filesystem::exists(creds_file("a")));
    EXPECT_NE(read(creds_file("c")).find("tok-a"), std::string::npos);
    const std::string cache = read(dir() / "slug_cache.json");
    // The cache file is rewritten with indentation, so the expected text includes the newline and
    // six spaces before `alias`.
    EXPECT_NE(cache.find("\"o/r\": {\n      \"alias\": \"c\""), std::string::npos) << cache;
    EXPECT_NE(cache.find("\"o/s\": {\n      \"alias\": \"b\""), std::string::npos) << cache;
}

// Each refused rename leaves the config byte-for-byte unchanged.
TEST_F(ServerCommandTest, RenameRefusals) {
    configure({{"a", "https://a"}, {"b", "https://b"}}, "a");
    const std::string before = read(config_file());
    struct Case {
        std::string from, to, error;
    };
    const Case cases[] = {
        {"zz", "c", "Error: Server 'zz' not found\n"},
        {"a", "b", "Error: Alias 'b' already exists.\n"},
        {"a", "../escape", "Error: Invalid server alias '../escape'.\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = run({"server", "rename", c.from, c.to});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(read(config_file()), before);
    }
    // Renaming an alias to itself succeeds with the usual message and leaves the file as it was.
    const Outcome same = run({"server", "rename", "a", "a"});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.err, "Server 'a' renamed to 'a'.\n");
    EXPECT_EQ(read(config_file()), before);
}

// Removing the active entry makes the remaining one active, and cache entries for the removed
// alias are dropped.
TEST_F(ServerCommandTest, RemoveDropsCredentialsAndCacheAndPicksNextActive) {
    configure({{"a", "https://a"}, {"b", "https://b"}}, "a");
    log_in("a");
    write(dir() / "slug_cache.json", R"({"entries":{"o/r":{"alias":"a","cached_at":3},"o/s":{"alias":"b","cached_at":4}}})");
    Outcome r = run({"server", "remove", "a"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Server 'a' removed.\n");
    EXPECT_FALSE(std::filesystem::exists(creds_file("a")));
    EXPECT_NE(read(config_file()).find("active = \"b\"\n"), std::string::npos);
    const std::string cache = read(dir() / "slug_cache.json");
    EXPECT_EQ(cache.find("o/r"), std::string::npos);
    EXPECT_NE(cache.find("o/s"), std::string::npos);

    r = run({"server", "remove", "a"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Server 'a' not found.\n");

    // Removing the last entry leaves an empty active alias and an empty `[servers]` table.
    r = run({"server", "remove", "b"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read(config_file()), "version = 2\nactive = \"\"\n\n[servers]\n");
}

TEST_F(ServerCommandTest, RemoveOfAStoredAliasWithASlashStillWorks) {
    // The hand-written config quotes the key `a/b` and omits `grpc_url` and `web_url`. The binary
    // still reads the entry and removes it by that alias.
    write(config_file(), "version = 2\nactive = \"a/b\"\n[servers.\"a/b\"]\nserver_url = \"https://x\"\n");
    const Outcome r = run({"server", "remove", "a/b"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read(config_file()), "version = 2\nactive = \"\"\n\n[servers]\n");
}

TEST_F(ServerCommandTest, TheRefreshLockFileGoesWithTheCredentials) {
    // A token refresh leaves `<alias>.credentials.lock` beside the credentials.
    const auto lock_file = [&](const std::string& alias) {
        return dir() / (alias + ".credentials.lock");
    };
    struct Case {
        std::vector<std::string> args;
        std::string renamed_to;  // empty: the files are removed
    };
    const Case cases[] = {
        {{"server", "rename", "a", "c"}, "c"},
        {{"server", "remove", "a"}, ""},
        {{"logout", "--server", "a"}, ""},
    };
    // Each case starts from a fresh config with both aliases logged in. The directory is wiped at
    // the end of each pass so no case sees the files of another.
    for (const auto& c : cases) {
        configure({{"a", "https://a"}, {"b", "https://b"}}, "b");
        log_in("a", "tok-a");
        log_in("b", "tok-b");
        write(lock_file("a"), "");
        write(lock_file("b"), "");
        const Outcome r = run(c.args);
        ASSERT_EQ(r.status, 0) << c.args[1] << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(lock_file("a"))) << c.args[1];
        EXPECT_FALSE(std::filesystem::exists(creds_file("a"))) << c.args[1];
        if (!c.renamed_to.empty()) {
            EXPECT_TRUE(std::filesystem::exists(lock_file(c.renamed_to))) << c.args[1];
            EXPECT_NE(read(creds_file(c.renamed_to)).find("tok-a"), std::string::npos);
        }
        // The other alias's lock and credentials must be left untouched.
        EXPECT_TRUE(std::filesystem::exists(lock_file("b"))) << c.args[1];
        EXPECT_NE(read(creds_file("b")).find("tok-b"), std::string::npos) << c.args[1];
        std::filesystem::remove_all(dir());
    }
}

TEST_F(ServerCommandTest, Logout) {
    configure({{"a", "https://a"}}, "a");
    log_in("a");
    // Logout removes only the credentials; the entry stays active in the config.
    Outcome r = run({"logout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Logged out from 'a'. Credentials removed.\n");
    EXPECT_FALSE(std::filesystem::exists(creds_file("a")));
    EXPECT_NE(read(config_file()).find("active = \"a\""), std::string::npos);

    // An alias that has no entry still logs out successfully.
    r = run({"logout", "--server", "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Logged out from 'x'. Credentials removed.\n");

    write(home_.path() / "Library" / "keep.credentials.json", "{}");
    // An alias with a path component is refused with status 1, and no file is removed.
    r = run({"logout", "--server", "../keep"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Invalid server alias '../keep'.\n");
    EXPECT_TRUE(std::filesystem::exists(home_.path() / "Library" / "keep.credentials.json"));

    // With an empty active alias and no `--server`, logout fails with status 1.
    configure({{"a", "https://a"}}, "");
    r = run({"logout"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: No active server. Specify --server <alias>.\n");
}

// xdg-open stand-in: records the address and, in the background, brings the
// browser's callback to the listener with the given query (STATE replaced).
class BrowserLoginTest : public TelmoroTest {
protected:
    // Writes an `xdg-open` script into `bin_`, which is first on PATH. It saves the opened URL to
    // `opened` and pulls the hex state and the port out of its query. It then puts that state in
    // place of `STATE` in `query` and, in the background, sends `GET /done?<query>` to the
    // listener over bash's `/dev/tcp`. The reply goes to `answer`, and `done` is touched when the
    // connection ends. The script itself exits at once, and the query is placed inside single
    // quotes in the script.
    void browser_answers(const std::string& query) {
        const std::string d = bin_.path().string();
        stand_in("xdg-open",
                 "url=\"$1\"\n"
                 "printf '%s' \"$url\" > '" + d + "/opened'\n"
                 "port=$(printf '%s' \"$url\" | sed -n 's/.*[?&]port=\\([0-9]*\\).*/\\1/p')\n"
                 "state=$(printf '%s' \"$url\" | sed -n 's/.*[?&]state=\\([0-9a-f]*\\).*/\\1/p')\n"
                 "q=$(printf '%s' '" + query + "' | sed \"s/STATE/$state/\")\n"
                 "( exec 3<>/dev/tcp/127.0.0.1/$port; "
                 "printf 'GET /done?%s HTTP/1.1\\r\\nHost: localhost\\r\\n\\r\\n' \"$q\" >&3; "
                 "cat <&3 > '" + d + "/answer'; touch '" + d + "/done' ) >/dev/null 2>&1 </dev/null &\n"
                 "exit 0\n",
                 "/bin/bash");
    }
    // The URL the binary asked the script to open.
    std::string opened() const { return read(bin_.path() / "opened"); }
    // What the listener answered, once the stand-in browser has read it all.
    std::string answer() const {
        // Waits up to 1000 × 10 ms (ten seconds) for `done`. After a timeout, `answer` reads
        // whatever exists, possibly nothing.
        for (int i = 0; i < 1000 && !std::filesystem::exists(bin_.path() / "done"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return read(bin_.path() / "answer");
    }
};

TEST_F(BrowserLoginTest, FirstLoginAddsTheServer) {
    // `grpc_url` arrives percent-encoded, and `web_url` is present but empty.
    browser_answers("state=STATE&access_token=AT&refresh_token=RT&expires_in=3600&session_id=42"
                    "&grpc_url=http%3A%2F%2Fgrpc.example&web_url=");
    // Taken before the run so that `expires_at` can be bounded on both sides: `expires_in` 3600
    // added to the clock during login.
    const std::int64_t before = util::unix_now();
    // The input gives the URL, then an empty line that accepts the suggested alias `example`.
    const Outcome r = run({"login", "--method", "browser", "--label", "my label"}, "https://srv.example.com\n\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Server URL: Opening browser for login...\nIf the browser doesn't open, visit: "
                         "https://srv.example.com/cli/auth?port="),
              std::string::npos)
        << r.err;
    // The space in the label reaches the browser URL as `%20`.
    EXPECT_NE(opened().find("&label=my%20label"), std::string::npos) << opened();
    EXPECT_NE(r.err.find("Server alias [example]: Login successful. Server 'example' added and set as active.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read(config_file()),
              "version = 2\nactive = \"example\"\n\n[servers.example]\nserver_url = \"https://srv.example.com\"\n"
              "grpc_url = \"http://grpc.example\"\nweb_url = \"\"\n");
    const std::string creds = read(creds_file("example"));
    EXPECT_EQ(creds.find("{\n  \"access_token\": \"AT\",\n  \"refresh_token\": \"RT\",\n  \"expires_at\": "), 0u);
    EXPECT_NE(creds.find(",\n  \"session_id\": 42\n}"), std::string::npos);
    // 13 is the length of `expires_at": ` (ten letters, a quote, a colon and a space), so the
    // number parsed starts right after it.
    const std::int64_t expires_at = std::stoll(creds.substr(creds.find("expires_at\": ") + 13));
    EXPECT_GE(expires_at, before + 3600);
    EXPECT_LE(expires_at, util::unix_now() + 3600);
    EXPECT_EQ(mode_of(creds_file("example")), 0600u);
    // The listener answers the browser callback with an HTML page and status 200.
    EXPECT_EQ(answer().find("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"), 0u);
}

TEST_F(BrowserLoginTest, ReloginKeepsStoredGrpcAddressAndTakesATypedUrl) {
    // The callback carries no `grpc_url`, so the stored gRPC address must survive, while the typed
    // URL replaces the stored server URL.
    configure({{"work", "https://old.example", "http://stored-grpc"}}, "work");
    browser_answers("state=STATE&access_token=AT&refresh_token=RT&expires_in=60&session_id=1");
    const Outcome r = run({"login", "--method", "browser"}, "https://new.example\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Server URL [https://old.example]: "), 0u) << r.err;
    EXPECT_NE(r.err.find("Login successful. Credentials saved for 'work'.\n"), std::string::npos);
    // The default label, `CLI: ` followed by more text, is percent-encoded in the browser URL.
    EXPECT_NE(opened().find("&label=CLI%3A%20"), std::string::npos);
    EXPECT_EQ(read(config_file()),
              "version = 2\nactive = \"work\"\n\n[servers.work]\nserver_url = \"https://new.example\"\n"
              "grpc_url = \"http://stored-grpc\"\nweb_url = \"\"\n");
}

TEST_F(BrowserLoginTest, StateMismatchStoresNothing) {
    // The state `0000` never matches the state placed in the opened URL, because only the `STATE`
    // placeholder is replaced.
    browser_answers("state=0000&access_token=AT&refresh_token=RT&expires_in=60&session_id=1");
    const Outcome r = run({"login", "--method", "browser"}, "https://srv.example.com\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: State mismatch: possible CSRF attack\n"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(config_file()));
    // Nothing was read back on this connection, so `answer` is empty.
    EXPECT_EQ(answer(), "");
}

// `--add` makes a new entry even though an active one exists. With `work` and `work2` taken, the
// suggestion becomes `work3`.
TEST_F(BrowserLoginTest, AliasPromptBumpsAndRefuses) {
    configure({{"work", "https://w1"}, {"work2", "https://w2"}}, "work");
    browser_answers("state=STATE&access_token=AT&refresh_token=RT&expires_in=60&session_id=1");
    Outcome r = run({"login", "--add", "--method", "browser"}, "https://a.work.com\n\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Server alias [work3]: "), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(creds_file("work3")));

    const std::string before = read(config_file());
    // Typing an existing alias or one with path components fails with status 1 and leaves the
    // config unchanged. The script from the first run is still on PATH.
    for (const auto& [typed, error] : std::vector<std::pair<std::string, std::string>>{
             {"work2", "Error: Alias 'work2' already exists. Choose a different name.\n"},
             {"../../evil", "Error: Invalid server alias '../../evil'.\n"}}) {
        r = run({"server", "add", "--method", "browser"}, "https://b.example.org\n" + typed + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
        EXPECT_EQ(read(config_file()), before);
    }
    // `../../evil` taken from the credentials directory would point at
    // `Library/evil.credentials.json`, which must not exist.
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "Library" / "evil.credentials.json"));
}

TEST_F(BrowserLoginTest, ServerAddClosingMessage) {
    configure({{"a", "https://a"}}, "a");
    browser_answers("state=STATE&access_token=AT&refresh_token=RT&expires_in=60&session_id=1");
    // `server add` still prompts for the URL and does not use the root `--server` value.
    const Outcome r = run({"--server", "https://ignored.example", "server", "add", "--method", "browser"},
                      "https://b.example.org\n\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Server URL: "), 0u);
    EXPECT_NE(r.err.find("Server 'example' added and set as active.\n"), std::string::npos) << r.err;
    EXPECT_NE(read(config_file()).find("active = \"example\""), std::string::npos);
}

TEST_F(ServerCommandTest, LoginMethodAndUrlErrors) {
    // The method name is case-sensitive, and it is checked only after the URL prompt.
    Outcome r = run({"login", "--add", "--method", "Browser"}, "https://x.example\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Server URL: Error: Unknown login method 'Browser'. Use 'browser' or 'credentials'.\n");

    // With standard input closed, the URL reads as empty, and a first login cannot proceed without
    // one.
    r = run({"login"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Server URL: Error: Server URL is required for first-time login.\n");

    // Without `--method`, a menu is offered. The padded answer is reported as `3`, which is not a
    // listed choice.
    r = run({"login"}, "https://x.example\n 3 \n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Server URL: How would you like to log in?\n  1) Browser (opens a browser window)\n"
              "  2) Credentials (enter username and password)\nChoice [1]: Error: Invalid choice: 3\n");

    configure({{"a", "https://a"}}, "a");
    // `--server` is matched against aliases, not URLs, so a value equal to a stored URL is not
    // found and no credentials are written.
    r = run({"--server", "https://a", "login"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Server 'https://a' not found. Use 'telmoro login --add' for a new server.\n");
    EXPECT_FALSE(std::filesystem::exists(creds_file("a")));
}

}  // namespace
}  // namespace telmoro::test
