// The read commands over the test server's issues merged with the local file.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "config/credentials.hpp"
#include "issue_read/read_repo.hpp"
#include "issues/issue_json.hpp"
#include "server/test_server.hpp"
#include "util/time.hpp"

namespace telmoro::test {
namespace {

using issues::Issue;

// Every summary carries priority "P1" and type "bug". The list test expects these back as priority
// "1" and type "bug", so the reader maps the server's P1 onto the local numeric form.
telmoro::v1::IssueSummary summary(const std::string& id, const std::string& title,
                                  const std::string& status = "open") {
    telmoro::v1::IssueSummary s;
    s.set_id(id);
    s.set_title(title);
    s.set_status(status);
    s.set_priority("P1");
    s.set_issue_type("bug");
    s.set_created_at("2020-01-01T00:00:00Z");
    s.set_updated_at("2030-01-01T00:00:00Z");  // newer than every local copy
    return s;
}

class ServerMergeTest : public ReadRepoTest {
  protected:
    // Order matters here. The base SetUp writes a config with no server and runs init. configure()
    // then rewrites the config to point at this server, and the credentials are saved afterwards.
    // HOME is overridden only inside the inner scope, so save_credentials writes under the
    // fixture's home. The token is set to expire an hour after now.
    void SetUp() override {
        ReadRepoTest::SetUp();
        server_.add_user("ann", "pw", true);
        server_.add_repo("acme/widgets");
        configure(server_.url());
        const Tokens t = server_.open_session("ann");
        {
            ScopedEnv home("HOME", home_.path().string());
            ASSERT_TRUE(config::save_credentials("local", {t.access_token, t.refresh_token,
                                                           util::unix_now() + 3600, t.session_id})
                            .has_value());
        }
        // The repo is named from the origin URL. Its owner differs from "acme/widgets" only in
        // letter case, and the server issues appearing in the tests show that it still resolves to
        // that repo.
        git(work(), {"remote", "set-url", "origin", "https://example.com/Acme/widgets.git"});
        // The test data: tm-both exists on both sides, tm-loc only locally, and tm-srv only on the
        // server. x-loc is on the server and shares the suffix "loc" with tm-loc.
        seed({issue("tm-loc", "Local only", "open", "3"),
              issue("tm-both", "Local copy", "open", "1")});
        server_.add_issue("acme/widgets", summary("tm-both", "Server copy"));
        auto blocker = summary("tm-srv", "Server only");
        blocker.set_description("from the server");
        server_.add_issue("acme/widgets", blocker);
        server_.add_issue("acme/widgets", summary("x-loc", "Server issue sharing a suffix"));
    }

    TestServer server_;
};

TEST_F(ServerMergeTest, LocalCopiesWinServerOnlyIssuesFollow) {
    const CommandRun run = telmoro({"list", "--json", "--sort", "id"});
    ASSERT_EQ(run.status, 0) << run;
    const auto from_server = [](std::string id, std::string title, std::string description) {
        Issue i;
        i.id = std::move(id);
        i.title = std::move(title);
        i.description = std::move(description);
        i.priority = "1";
        i.issue_type = "bug";
        i.created_at = "2020-01-01T00:00:00Z";
        i.updated_at = "2030-01-01T00:00:00Z";
        return i;
    };
    // The output is sorted by id. tm-both keeps its local title, type and priority even though the
    // server copy's updated_at is later, so a local copy wins regardless of timestamps.
    EXPECT_EQ(run.out, issues::issues_to_json_array(
                           {issue("tm-both", "Local copy", "open", "1"),
                            issue("tm-loc", "Local only", "open", "3"),
                            from_server("tm-srv", "Server only", "from the server"),
                            from_server("x-loc", "Server issue sharing a suffix", "")}) +
                           "\n");
    // Confirms the server was actually queried, so the server-only rows can't have come from the
    // local file.
    EXPECT_FALSE(server_.calls_of("/telmoro.v1.RepoQueryService/ListIssues").empty());

    // Equal priority 1: the local issue first, then the server's, in merged order.
    const CommandRun table = telmoro({"list", "--priority", "1"});
    ASSERT_EQ(table.status, 0) << table;
    // The table goes to stderr. Comparing the offsets of the two ids checks the row order within
    // equal priority.
    const auto local_at = table.err.find("tm-both");
    const auto server_at = table.err.find("tm-srv");
    ASSERT_NE(local_at, std::string::npos) << table;
    ASSERT_NE(server_at, std::string::npos) << table;
    EXPECT_LT(local_at, server_at);
    EXPECT_NE(table.err.find("Local copy"), std::string::npos);

    // The query differs in case from the server issue's description and appears nowhere else.
    // Finding tm-srv shows that search is case-insensitive and covers server descriptions.
    const CommandRun search = telmoro({"search", "FROM THE", "--json"});
    ASSERT_EQ(search.status, 0) << search;
    EXPECT_NE(search.out.find("\"id\":\"tm-srv\""), std::string::npos) << search;
}

TEST_F(ServerMergeTest, ShowFindsServerOnlyIssuesAndSeesSuffixesAcrossBoth) {
    // "srv" is a suffix of tm-srv alone. The expected text has no Owner line, and the server's
    // "P1" and "open" come out as P1 and OPEN.
    const CommandRun srv = telmoro({"show", "srv"});
    ASSERT_EQ(srv.status, 0) << srv;
    // No owner line: the server sends none; status and priority are normalised.
    EXPECT_EQ(srv.err,
              "\u25CB tm-srv \u00b7 Server only   [P1 OPEN \u00b7 bug]\n"
              "Created: 2020-01-01T00:00:00Z \u00b7 Updated: 2030-01-01T00:00:00Z\n"
              "\nDESCRIPTION\n  from the server\n");

    // Resolves to the local copy: its title is "Local copy", and its empty type prints as task
    // although the server copy says bug.
    EXPECT_EQ(telmoro({"show", "both", "--short"}).err, "\u25CB tm-both Local copy [P1] task\n");
    // "loc" matches tm-loc in the file and x-loc on the server, so ambiguity is judged over the
    // merged list.
    EXPECT_EQ(telmoro({"show", "loc"}).err, "Error: Ambiguous ID 'loc'. Matches: tm-loc, x-loc\n");
}

TEST_F(ServerMergeTest, ServerBlockerCountsForReady) {
    // seed replaces the whole file. tm-wait has the top priority, yet it must be left out because
    // its only blocker, tm-srv, exists only on the server and is open.
    Issue waiting = issue("tm-wait", "Waits on the server's issue", "open", "0");
    waiting.blocked_by = {"tm-srv"};
    seed({waiting, issue("tm-loc", "Local only", "open", "3")});
    const CommandRun run = telmoro({"ready"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err.find("tm-wait"), std::string::npos) << run;
    EXPECT_NE(run.err.find("tm-loc"), std::string::npos) << run;
}

TEST_F(ServerMergeTest, UnreachableServerLeavesLocalIssuesAlone) {
    // Nothing should answer on this loopback port. The expected result is status 0, no stderr
    // text, and no server issues in the list.
    configure("http://127.0.0.1:9");
    const CommandRun list = telmoro({"list", "--json"});
    ASSERT_EQ(list.status, 0) << list;
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(list.out.find("tm-srv"), std::string::npos);
    EXPECT_EQ(telmoro({"show", "srv"}).err, "Error: Issue not found: srv\n");
}

// A listener on 127.0.0.1 that accepts every connection and never sends a byte.
class SilentListener {
  public:
    // The address is zero-initialised, so the port is 0 and the kernel picks a free one, which
    // getsockname reads back into port_. A setup failure is recorded as a non-fatal test failure
    // with errno.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            ADD_FAILURE() << "listener: " << errno;
        port_ = ntohs(addr.sin_port);
        // Accepted sockets are kept open in held_ and never read or written. The client therefore
        // sees a connected peer that stays silent, rather than a refusal or an end of stream.
        // EINTR retries the accept; any other error ends the thread.
        accepter_ = std::thread([this] {
            for (;;) {
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0 && errno == EINTR) continue;
                if (c < 0) return;
                const std::lock_guard lock(mutex_);
                held_.push_back(c);
            }
        });
    }
    // The listening socket is closed only after join, so the accept thread never uses a closed
    // descriptor. held_ is read without the lock because the thread has finished by then.
    ~SilentListener() {
        ::shutdown(fd_, SHUT_RDWR);  // wakes the accept
        accepter_.join();
        ::close(fd_);
        for (const int c : held_) ::close(c);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Takes the lock because the accept thread may be appending at the same moment.
    std::size_t accepted() {
        const std::lock_guard lock(mutex_);
        return held_.size();
    }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::thread accepter_;
    std::mutex mutex_;
    std::vector<int> held_;
};

TEST_F(ServerMergeTest, ASilentServerCountsAsUnreachable) {
    SilentListener silent;
    configure(silent.url());
    using Clock = std::chrono::steady_clock;

    // The read commands give up on the server after 3 seconds (grpc alone
    // would wait 20) and show the local issues.
    auto start = Clock::now();
    const CommandRun list = telmoro({"list", "--json", "--sort", "id"});
    // The 8-second bound leaves room over the 3-second give-up while staying well under grpc's own
    // 20.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));
    ASSERT_EQ(list.status, 0) << list;
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(list.out, issues::issues_to_json_array({issue("tm-both", "Local copy", "open", "1"),
                                                      issue("tm-loc", "Local only", "open", "3")}) +
                            "\n");
    // At least one connection was accepted, so the fallback came from the silence and not from a
    // refused connection.
    EXPECT_GE(silent.accepted(), 1u);

    // A server command fails within 10 seconds with the failed-call text.
    start = Clock::now();
    const CommandRun repos = telmoro({"repos"});
    // 15 seconds allows margin over the 10-second wait quoted in the error. The server command
    // exits with status 1 and stays off stdout.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(repos.status, 1) << repos;
    EXPECT_EQ(repos.out, "");
    EXPECT_EQ(repos.err,
              "Error: status: Unknown, message: \"Service was not ready: connection not ready "
              "within 10 s\", "
              "details: [], metadata: {}\n");
}

}  // namespace
}  // namespace telmoro::test
