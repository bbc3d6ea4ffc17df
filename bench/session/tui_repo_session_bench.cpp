// The repository screen of the session on a pseudo-terminal, 10,000 issues
// (about 400 bytes each) on the in-process test server: opening the
// repository to its first frame, and key to changed screen. References from
// the same run:
//   open         the same ListIssues call made by a GrpcClient in this process
//   key latency  a raw `cat` on the same kind of pty (the pty's own round trip)
//   idle         a share of one core with the comments pane open
//   tui_repo_session_bench [opens] [key samples] [seconds of idle]
#include <filesystem>
#include <string>
#include <vector>

#include "bench_home.hpp"
#include "net/grpc_client.hpp"
#include "net/network.hpp"
#include "pty_child.hpp"
#include "rpc/grpc_network.hpp"

namespace {

namespace fs = std::filesystem;
using namespace bench_pty;

telmoro::v1::IssueSummary issue(int n) {
    telmoro::v1::IssueSummary i;
    i.set_id("tm-" + std::to_string(100000 + n));
    i.set_title("Issue " + std::to_string(n) + " about the sync of widgets and their gadgets");
    i.set_description(std::string(260, static_cast<char>('a' + n % 26)));
    i.set_status(n % 4 == 0 ? "closed" : "open");
    i.set_priority(std::to_string(n % 5));
    i.set_issue_type("task");
    i.set_assignee(n % 2 ? "alice" : "bob");
    i.set_updated_at("2024-01-01T00:00:00Z");
    if (n % 100 == 1) {
        auto* c = i.add_comments();
        c->set_id("c-" + std::to_string(n));
        c->set_issue_id(i.id());
        c->set_author("carol");
        c->set_text("A comment with **bold** text and `code`.");
        c->set_created_at("2024-01-02T00:00:00Z");
    }
    return i;
}

}  // namespace

int main(int argc, char** argv) {
    const int opens = argc > 1 ? std::atoi(argv[1]) : 10;
    const int key_samples = argc > 2 ? std::atoi(argv[2]) : 200;
    const int idle_seconds = argc > 3 ? std::atoi(argv[3]) : 10;
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path().parent_path() / "telmoro";
    telmoro::rpc::install_network(telmoro::rpc::linked_network());

    telmoro::test::TestServer server;
    const auto home_dir = bench_home(server);
    if (!home_dir) return 1;
    const fs::path home = *home_dir;
    server.add_repo("bench/big", "Big repository");
    for (int n = 0; n < 10000; ++n) server.add_issue("bench/big", issue(n));
    const std::vector<std::string> env{"HOME=" + home.string(), "TERM=xterm-256color"};

    Child tui = spawn({bin.string()}, env, 200, 60);
    if (!tui.wait_for("Big repository", 0, 15s)) {
        std::fprintf(stderr, "the Dashboard did not appear:\n%s\n", tui.seen.c_str());
        tui.stop();
        return 1;
    }
    tui.drain(300ms);

    // Open: Enter on the Dashboard until the list's title shows the count.
    std::vector<double> open_ms;
    for (int i = 0; i < opens; ++i) {
        tui.drain(50ms);
        const std::size_t from = tui.seen.size();
        const auto start = Clock::now();
        tui.send("\r");
        if (tui.wait_for("Issues (7500)", from, 10s)) open_ms.push_back(ms_since(start));
        tui.drain(100ms);
        tui.send("q");  // back to the Dashboard
        tui.wait_for("Repositories", tui.seen.size(), 5s);
    }
    auto client = telmoro::rpc::GrpcClient::connect(server.url(), "http://127.0.0.1:1", "t");
    std::vector<double> call_ms;
    for (int i = 0; client && i < opens; ++i) {
        const auto start = Clock::now();
        if (client->list_issues("bench/big")) call_ms.push_back(ms_since(start));
    }
    std::printf("open to first frame: p50 %.1f ms, max %.1f ms over %zu opens (target <= 300 ms)\n",
                percentile(open_ms, 0.5), percentile(open_ms, 1.0), open_ms.size());
    std::printf("  reference (ListIssues in this process): p50 %.1f ms; ratio p50 %.1fx\n",
                percentile(call_ms, 0.5),
                percentile(open_ms, 0.5) / std::max(0.001, percentile(call_ms, 0.5)));

    // Keys on the repository screen: j and k move the list's selection.
    tui.send("\r");
    tui.wait_for("Issues (7500)", tui.seen.size(), 10s);
    const auto keys = key_latencies(tui, key_samples, "j", "k");
    Child cat = spawn({"sh", "-c", "stty raw -echo; exec cat"}, env);
    cat.drain(300ms);
    const auto echo = key_latencies(cat, key_samples, "j", "k");
    cat.stop();
    std::printf("key to screen: p50 %.2f ms, p95 %.2f ms over %zu keys (target p95 <= 50 ms)\n",
                percentile(keys, 0.5), percentile(keys, 0.95), keys.size());
    std::printf("  reference (raw cat on a pty): p50 %.2f ms, p95 %.2f ms; ratio p95 %.1fx\n",
                percentile(echo, 0.5), percentile(echo, 0.95),
                percentile(keys, 0.95) / std::max(0.001, percentile(echo, 0.95)));

    // Idle with the comments pane open on the first listed issue (n = 1, which has a comment).
    for (const char* k : {"k", "k", "l", "c"}) tui.send(k);
    tui.drain(500ms);
    const double cpu0 = cpu_seconds(tui.pid);
    const auto idle_start = Clock::now();
    while (ms_since(idle_start) < idle_seconds * 1000.0) tui.pump(100ms);
    const double idle_share = (cpu_seconds(tui.pid) - cpu0) / (ms_since(idle_start) / 1000.0);
    std::printf("idle CPU on the comments pane: %.2f %% of one core over %d s (target <= 2 %%)\n",
                idle_share * 100, idle_seconds);
    if (tui.seen.find("carol") == std::string::npos)
        std::printf("  (the comments pane did not show the comment: the figure is void)\n");

    tui.stop();
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
