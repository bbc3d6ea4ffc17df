// The credentials login, `server list` and discovery through the built binary
// (TELMORO_BIN) against the in-process test server on 127.0.0.1.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "run_telmoro.hpp"
#include "server/discovery_http.hpp"
#include "server/test_server.hpp"
#include "telmoro/v1/auth.pb.h"

namespace telmoro::test {
namespace {

// Full gRPC method paths; `calls_of` filters the server's recorded calls by them, so a count taken
// on `kLogin` shows how many Login attempts actually reached the server.
constexpr const char* kLogin = "/telmoro.v1.AuthService/Login";
constexpr const char* kListRepos = "/telmoro.v1.RepoQueryService/ListRepos";

// Builds one expected `server list` line from fields left-aligned to widths 2, 15, 40 and 8,
// separated by single spaces. The alias therefore starts at column 3, the URL at 19 and the status
// at 60, and each line is 68 characters before the newline.
std::string row(const std::string& marker, const std::string& alias, const std::string& url,
                const std::string& status) {
    return fmt::format("{:<2} {:<15} {:<40} {:<8}\n", marker, alias, url, status);
}

class CredentialsLoginTest : public TelmoroTest {
protected:
    // The password has a space on each side. The tests can then show that the password reaches
    // Login unchanged, while the padded username typed in the first test arrives trimmed.
    void SetUp() override { server_.add_user("alice", " pw ", false); }

    // Decodes the body of the most recent Login call. With no call, it records a non-fatal failure
    // and returns an empty request, so the caller's field checks fail as well. Login must also
    // have been sent without an authorization header.
    telmoro::v1::LoginRequest last_login() {
        const auto calls = server_.calls_of(kLogin);
        telmoro::v1::LoginRequest r;
        if (calls.empty()) {
            ADD_FAILURE() << "no Login call";
            return r;
        }
        EXPECT_FALSE(calls.back().authorization.has_value());
        EXPECT_TRUE(r.ParseFromString(calls.back().request));
        return r;
    }

    TestServer server_;
};

TEST_F(CredentialsLoginTest, FirstLoginWithGrpcOverride) {
    // The server advertises an empty gRPC URL, so the stored `grpc_url` stays empty even though
    // `--grpc` reached this server.
    server_.set_advertised_urls("", "https://web.example");
    // Standard input answers the prompts in order: the server URL, a username padded with spaces,
    // the password, and an empty line that accepts the suggested alias.
    const Outcome r = run({"--grpc", server_.url(), "login", "--method", "credentials", "--label", "L"},
                          "https://srv.example.org\n  alice  \n pw \n\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The prompts go to standard error with no newline after them, because the answers come from a
    // pipe and are not echoed. The suggested alias `example` comes from the typed URL.
    EXPECT_EQ(r.err,
              "Server URL: Username: Password: Server alias [example]: "
              "Login successful. Server 'example' added and set as active.\n");
    const auto req = last_login();
    EXPECT_EQ(req.username(), "alice");
    EXPECT_EQ(req.password(), " pw ");
    EXPECT_EQ(req.label(), "L");
    EXPECT_EQ(req.client(), "cli");
    // The address used to connect is not stored; only what Login reports.
    EXPECT_EQ(read(config_file()),
              "version = 2\nactive = \"example\"\n\n[servers.example]\nserver_url = \"https://srv.example.org\"\n"
              "grpc_url = \"\"\nweb_url = \"https://web.example\"\n");
    // The credentials file must hold an access token issued by the test server, and it must be
    // readable and writable by the owner only (0600).
    const std::string creds = read(creds_file("example"));
    EXPECT_NE(creds.find("\"access_token\": \"access-"), std::string::npos) << creds;
    EXPECT_EQ(mode_of(creds_file("example")), 0600u);
}

TEST_F(CredentialsLoginTest, ServerAddDiscoversAndBumpsTheAlias) {
    configure({{"0", "https://zero"}}, "0");
    server_.set_advertised_urls(server_.url(), "");
    // The discovery body names the test server as `grpc_url`. Since `--grpc` points at port 1, a
    // successful Login shows that the address came from discovery.
    DiscoveryServer discovery(R"({"grpc_url":")" + server_.url() + R"("})");
    const Outcome r = run({"--grpc", "http://127.0.0.1:1", "server", "add", "--method", "credentials"},
                          discovery.url() + "/\nalice\n pw \n\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // Discovery is a plain GET of `/api/discovery` on the typed server URL.
    EXPECT_EQ(discovery.last_request_line(), "GET /api/discovery HTTP/1.1");
    EXPECT_NE(r.err.find("Server alias [02]: Server '02' added and set as active.\n"), std::string::npos) << r.err;
    const std::string text = read(config_file());
    EXPECT_NE(text.find("[servers.02]\nserver_url = \"" + discovery.url() + "/\"\ngrpc_url = \"" + server_.url() +
                        "\"\n"),
              std::string::npos)
        << text;
    // Without `--label`, the request still carries a label that starts with `CLI: `.
    EXPECT_NE(last_login().label().find("CLI: "), std::string::npos);
}

TEST_F(CredentialsLoginTest, FailuresStoreNothing) {
    Outcome r = run({"--grpc", server_.url(), "login", "--method", "credentials"}, "https://s.example\nalice\nwrong\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: status: Unauthenticated, message: \"invalid username or password\""),
              std::string::npos)
        << r.err;
    // A rejected login must not create the config file.
    EXPECT_FALSE(std::filesystem::exists(config_file()));

    // Input ends after the URL, so the username reads as empty and the run stops before any
    // request is sent.
    r = run({"--grpc", server_.url(), "login", "--method", "credentials"}, "https://s.example\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Server URL: Username: Error: Username cannot be empty\n");
    r = run({"--grpc", server_.url(), "login", "--method", "credentials"}, "https://s.example\nalice\n\n");
    EXPECT_EQ(r.err, "Server URL: Username: Password: Error: Password cannot be empty\n");
    EXPECT_TRUE(server_.calls_of(kLogin).size() == 1);  // only the wrong password reached the server
}

TEST_F(CredentialsLoginTest, ReloginUsesTheStoredGrpcAddress) {
    // The entry stores the test server as its gRPC address and no `--grpc` is given, so a
    // successful relogin proves the stored address was used.
    configure({{"w", "https://w.example", server_.url()}}, "w");
    // The empty first line accepts the bracketed stored URL. Relogin to an existing entry asks for
    // no alias.
    const Outcome r = run({"login", "--method", "credentials"}, "\nalice\n pw \n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Server URL [https://w.example]: Username: Password: Login successful. Credentials saved for 'w'.\n");
    EXPECT_TRUE(std::filesystem::exists(creds_file("w")));
}

class ServerListTest : public CredentialsLoginTest {
protected:
    // Unlike `log_in`, this writes tokens from a session the test server really opened, with an
    // expiry far in the future, so the binary can use them against the server as they are.
    void store_session(const std::string& alias) {
        const Tokens t = server_.open_session("alice");
        write(creds_file(alias), "{\"access_token\":\"" + t.access_token + "\",\"refresh_token\":\"" +
                                     t.refresh_token + "\",\"expires_at\":9999999999,\"session_id\":" +
                                     std::to_string(t.session_id) + "}");
    }
};

TEST_F(ServerListTest, RowsForEachState) {
    // Entry `a` reaches the test server, `b` has an unreachable gRPC address at port 1, and `c`
    // has no credentials. `b` is the active entry.
    configure({{"a", "https://a", server_.url()}, {"b", "https://b", "http://127.0.0.1:1"}, {"c", "https://c"}},
              "b");
    store_session("a");
    store_session("b");
    // `--grpc` points at port 1, yet row `a` reads ok, so each entry is checked through its own
    // stored address.
    const Outcome r = run({"--grpc", "http://127.0.0.1:1", "server", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> rows;
    for (std::string l; std::getline(lines, l);) rows.push_back(l + "\n");
    // The output is a header and a dash line, followed by one row per server.
    ASSERT_EQ(rows.size(), 5u) << r.out;
    EXPECT_EQ(rows[2], row(" ", "a", "https://a", "ok"));
    // Row `b` has an error of unknown length after `fail: `, so only its first 60 columns and the
    // six-character prefix are compared.
    EXPECT_EQ(rows[3].substr(0, 3 + 16 + 41), row("*", "b", "https://b", "").substr(0, 60));
    EXPECT_EQ(rows[3].substr(60, 6), "fail: ") << rows[3];
    EXPECT_EQ(rows[4], row(" ", "c", "https://c", "no creds"));
    EXPECT_EQ(server_.calls_of(kListRepos).size(), 1u);
}

TEST_F(ServerListTest, DiscoveryOutcomes) {
    store_session("d");
    struct Case {
        std::string body;
        std::string status;
    };
    DiscoveryServer discovery("");
    const Case cases[] = {
        {"<html>oops</html>", "fail: Invalid response from discovery endpoint"},
        {R"({"other":1})", "fail: Server did not provide a gRPC URL"},
        {R"({"grpc_url":")" + server_.url() + R"("})", "ok"},
    };
    for (const auto& c : cases) {
        // Every answer carries HTTP status 404, yet the outcomes differ, so the status shown
        // follows the body alone.
        discovery.set_answer(c.body, 404);
        // The entry is rewritten without a gRPC URL on each pass, so each run must discover one.
        // The credentials from `store_session` persist across passes.
        configure({{"d", discovery.url() + "/"}}, "d");
        const Outcome r = run({"server", "list"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(row("*", "d", discovery.url() + "/", c.status)), std::string::npos) << r.out;
    }
    // The discovered address was saved into that entry only.
    EXPECT_EQ(read(config_file()), "version = 2\nactive = \"d\"\n\n[servers.d]\nserver_url = \"" + discovery.url() +
                                       "/\"\ngrpc_url = \"" + server_.url() + "\"\nweb_url = \"\"\n");

    // Nothing listens on port 1, so the discovery request itself fails.
    configure({{"d", "http://127.0.0.1:1"}}, "d");
    const Outcome r = run({"server", "list"});
    EXPECT_NE(r.out.find(row("*", "d", "http://127.0.0.1:1", "fail: Failed to reach server for gRPC URL discovery")),
              std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace telmoro::test
