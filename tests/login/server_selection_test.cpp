// Server selection, and the read commands' silent fall-back to local issues
// (the latter through the built binary, TELMORO_BIN).
#include "commands/server_selection.hpp"

#include <gtest/gtest.h>

#include "run_telmoro.hpp"
#include "server/test_server.hpp"
#include "telmoro/v1/common.pb.h"

namespace telmoro::commands {
namespace {

// Builds a config whose active alias "work" has both a server and a gRPC address, plus an entry
// keyed by a URL-shaped alias with only a server address. The tests below rely on both shapes.
config::MultiConfig two_servers() {
    config::MultiConfig c;
    c.active = "work";
    c.servers["work"] = {"https://work.example.com", "https://grpc.work", ""};
    c.servers["https://odd"] = {"https://odd.example", "", ""};
    return c;
}

// There are three lookups. With neither --server nor an override, the active alias is used. A
// named alias with a gRPC override keeps the entry's server_url and replaces only grpc_url. A
// URL-shaped key is found as an alias, so none of the three may print a warning.
TEST(ResolveServer, ActiveAliasAndOverride) {
    const auto c = two_servers();
    testing::internal::CaptureStderr();
    auto active = resolve_server(c, std::nullopt, std::nullopt);
    auto named = resolve_server(c, std::string("work"), std::string("http://override"));
    auto odd = resolve_server(c, std::string("https://odd"), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(active && named && odd);
    EXPECT_EQ(active->alias, "work");
    EXPECT_EQ(active->entry.grpc_url, "https://grpc.work");
    EXPECT_EQ(named->entry.grpc_url, "http://override");
    EXPECT_EQ(named->entry.server_url, "https://work.example.com");
    EXPECT_EQ(odd->alias, "https://odd");  // an alias that looks like a URL is still an alias
}

TEST(ResolveServer, UrlGetsWarningDerivedAliasAndCredentialMark) {
    const auto c = two_servers();
    struct Case {
        std::string url;
        std::string alias;
        bool no_credentials;
    };
    // The expected alias is the host label just before the last one: "srv.other.org" gives
    // "other", "work.example.com" gives "example", and "grpc.work" gives "grpc".
    const Case cases[] = {
        {"https://srv.other.org/", "other", false},
        {"https://work.example.com/", "example", false},
        {"http://grpc.work/", "grpc", false},
    };
    // The copy adds entries under two of the derived aliases. The "example" entry has another
    // address. The "grpc" entry differs from its case URL only by trailing slashes.
    config::MultiConfig with_example = c;
    with_example.servers["example"] = {"https://elsewhere.example.com", "", ""};
    with_example.servers["grpc"] = {"http://grpc.work//", "", ""};
    for (const auto& k : cases) {
        testing::internal::CaptureStderr();
        auto ctx = resolve_server(with_example, k.url, std::nullopt);
        // Every URL given to --server prints this one warning line. The context takes the URL
        // verbatim as server_url with an empty grpc_url, never a configured entry's addresses.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Warning: --server is a URL; consider using a server alias instead.\n");
        ASSERT_TRUE(ctx.has_value());
        EXPECT_EQ(ctx->alias, k.alias);
        EXPECT_EQ(ctx->entry.server_url, k.url);
        EXPECT_EQ(ctx->entry.grpc_url, "");
        // The mark is set only when the derived alias names a configured entry with a different
        // address. "grpc" still counts as the same server despite the extra slash, and "other" has
        // no entry at all, so neither is marked.
        EXPECT_EQ(ctx->no_credentials, k.alias == "example") << k.url;
    }
}

TEST(ResolveServer, Failures) {
    auto c = two_servers();
    // An upper-case scheme is not taken as a URL, so it is looked up as an alias and fails with
    // the same not-found message as an unknown name.
    for (const std::string v : {"nope", "HTTPS://work.example.com"}) {
        auto r = resolve_server(c, v, std::nullopt);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(),
                  "Server '" + v + "' not found in config. Run 'telmoro server add' to add it.");
    }
    // With no --server, an active alias missing from the config is an error even though a gRPC
    // override is given. The override does not stand in for the entry.
    c.active = "gone";
    auto r = resolve_server(c, std::nullopt, std::string("http://x"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "Active server 'gone' not found in config");
}

class ContextCredentialsTest : public test::TelmoroTest {
protected:
    // Points HOME at the fixture's temporary directory so that credential files are looked up and
    // written inside it.
    void SetUp() override { ::setenv("HOME", home_.path().c_str(), 1); }
};

// Tokens are stored under alias "example", but this context is marked. Loading succeeds with an
// empty optional, and requiring turns that into the login hint naming the alias. Clearing the mark
// on the same context then finds the stored token, which shows the file was skipped only because
// of the mark.
TEST_F(ContextCredentialsTest, MarkedContextNeverReadsAnotherServersTokens) {
    log_in("example", "SECRET");
    ServerContext marked{"example", {"https://srv.example.org", "", ""}, true};
    auto none = load_context_credentials(marked);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    auto required = require_context_credentials(marked);
    ASSERT_FALSE(required.has_value());
    EXPECT_EQ(required.error().message(),
              "Not logged in on server 'example'. Run `telmoro login --server example` first.");

    marked.no_credentials = false;
    auto found = require_context_credentials(marked);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->access_token, "SECRET");
}

TEST_F(ContextCredentialsTest, EntryWithoutAnyAddressIsNotLoggedIn) {
    // An entry with neither address fails with the generic login hint rather than one naming alias
    // "a".
    auto r = connect_grpc_for_server(config::ServerEntry{"", "", ""}, "a");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "Not logged in. Run `telmoro login` first.");
}

// A repository with telmoro initialised and an origin URL the server knows.
class RemoteIssuesTest : public test::TelmoroTest {
protected:
    // Order matters here. init and the local create run while origin is still the local bare
    // repository. Only afterwards is origin repointed to a hosted-style URL, whose mixed-case
    // owner and name must resolve to the server's lower-case "acme/widgets".
    void SetUp() override {
        repo_ = home_.path() / "work";
        git(home_.path(), {"init", "-q", "--bare", "-b", "main", "origin.git"});
        git(home_.path(), {"clone", "-q", (home_.path() / "origin.git").string(), "work"});
        git(repo_, {"commit", "-q", "--allow-empty", "-m", "first"});
        git(repo_, {"push", "-q", "origin", "main"});
        cwd_ = repo_;
        configure({{"t", "https://t.example", server_.url()}}, "t");
        const auto init = run({"init"});
        ASSERT_EQ(init.status, 0) << init.err;
        const auto created = run({"create", "Local one", "--silent"});
        ASSERT_EQ(created.status, 0) << created.err;
        git(repo_, {"remote", "set-url", "origin", "https://github.com/Acme/Widgets.git"});

        server_.add_user("u", "p", false, {"acme/widgets"});
        const test::Tokens t = server_.open_session("u");
        // Writes alias "t"'s credentials file by hand from a session opened on the test server,
        // with an expires_at far in the future.
        write(creds_file("t"), "{\"access_token\":\"" + t.access_token + "\",\"refresh_token\":\"" + t.refresh_token +
                                   "\",\"expires_at\":9999999999,\"session_id\":" + std::to_string(t.session_id) + "}");
        server_.add_repo("acme/widgets");
        telmoro::v1::IssueSummary remote;
        remote.set_id("srv-zz9");
        remote.set_title("Only on the server");
        server_.add_issue("acme/widgets", remote);
    }
    // Runs git with system and global config disabled and a fixed author and committer, so commits
    // do not depend on the machine's git setup. Any failure stops the test and shows git's stderr.
    void git(const std::filesystem::path& cwd, std::vector<std::string> args) {
        args.insert(args.begin(), "git");
        util::ProcessOptions o;
        o.cwd = cwd;
        o.extra_env = {"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null", "GIT_AUTHOR_NAME=T",
                       "GIT_AUTHOR_EMAIL=t@e", "GIT_COMMITTER_NAME=T", "GIT_COMMITTER_EMAIL=t@e"};
        auto r = util::run_process(args, o);
        ASSERT_TRUE(r && r->success()) << (r ? r->stderr_text : r.error().message());
    }
    static constexpr const char* kListIssues = "/telmoro.v1.RepoQueryService/ListIssues";
    test::TestServer server_;
    std::filesystem::path repo_;
};

// The first run reaches the server and merges its issue. After the injected ListIssues failure,
// the command still exits 0, lists only the local issue and writes nothing to stderr.
TEST_F(RemoteIssuesTest, MergedWhenReachableLocalAloneAndSilentWhenRefused) {
    auto list = run({"list", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("Only on the server"), std::string::npos) << list.out;

    server_.fail_method(kListIssues, 7, "permission denied");
    list = run({"list", "--json"});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("Local one"), std::string::npos);
    EXPECT_EQ(list.out.find("Only on the server"), std::string::npos);
    EXPECT_EQ(list.err, "");
}

TEST_F(RemoteIssuesTest, UrlWhoseAliasBelongsToAnotherServerSendsNoTokens) {
    // derive_alias("http://t.t:1") is "t", the configured alias of another address.
    server_.clear_calls();
    // --grpc points at the live server, yet the marked context sends no tokens. The server records
    // no ListIssues call at all, so only local issues are listed.
    const auto list = run({"--server", "http://t.t:1", "--grpc", server_.url(), "list", "--json"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "Warning: --server is a URL; consider using a server alias instead.\n");
    EXPECT_EQ(list.out.find("Only on the server"), std::string::npos);
    EXPECT_TRUE(server_.calls_of(kListIssues).empty());
}

}  // namespace
}  // namespace telmoro::commands
