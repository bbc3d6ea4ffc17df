// The interface's session on a pseudo-terminal against the in-process test
// server: idle CPU with the Dashboard open, key to changed screen, and a
// pushed state event to the screen. Each figure comes with a reference taken
// in the same run:
//   idle CPU     the process's CPU time over wall time (a share of one core)
//   key latency  against a raw `cat` on the same kind of pty (the pty's own round trip)
//   event        against a GrpcClient stream in this process receiving the same push
//   tui_session_bench [seconds of idle] [key samples] [event samples]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_home.hpp"
#include "config/credentials.hpp"
#include "net/grpc_client.hpp"
#include "net/network.hpp"
#include "pty_child.hpp"
#include "rpc/grpc_network.hpp"
#include "server/test_server.hpp"
#include "util/time.hpp"

namespace {

namespace fs = std::filesystem;
using namespace bench_pty;

}  // namespace

int main(int argc, char** argv) {
    const int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int key_samples = argc > 2 ? std::atoi(argv[2]) : 200;
    const int event_samples = argc > 3 ? std::atoi(argv[3]) : 20;
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path().parent_path() / "telmoro";
    telmoro::rpc::install_network(telmoro::rpc::linked_network());

    telmoro::test::TestServer server;
    const auto home_dir = bench_home(server);
    if (!home_dir) return 1;
    const fs::path home = *home_dir;
    std::int64_t first_repo = 0;
    for (int i = 0; i < 20; ++i) {
        const auto id = server.add_repo("bench/repo-" + std::to_string(i));
        if (i == 0) first_repo = id;
    }
    const std::vector<std::string> env{"HOME=" + home.string(), "TERM=xterm-256color"};

    Child tui = spawn({bin.string()}, env);
    if (!tui.wait_for("bench/repo-1", 0, 15s)) {
        std::fprintf(stderr, "the Dashboard did not appear:\n%s\n", tui.seen.c_str());
        tui.stop();
        return 1;
    }
    tui.drain(300ms);

    // Idle: the Dashboard open, one state stream, nothing happening.
    const double cpu0 = cpu_seconds(tui.pid);
    const auto idle_start = Clock::now();
    while (ms_since(idle_start) < idle_seconds * 1000.0) tui.pump(100ms);
    const double idle_share = (cpu_seconds(tui.pid) - cpu0) / (ms_since(idle_start) / 1000.0);
    std::printf("idle CPU: %.2f %% of one core over %d s (target <= 2 %%)\n", idle_share * 100,
                idle_seconds);

    // Key to changed screen: j and k move the Dashboard's selection.
    const auto keys = key_latencies(tui, key_samples, "j", "k");
    Child cat = spawn({"sh", "-c", "stty raw -echo; exec cat"}, env);
    cat.drain(300ms);
    const auto echo = key_latencies(cat, key_samples, "j", "k");
    cat.stop();
    std::printf("key to screen: p50 %.2f ms, p95 %.2f ms over %zu keys (target p95 <= 20 ms)\n",
                percentile(keys, 0.5), percentile(keys, 0.95), keys.size());
    std::printf("  reference (raw cat on a pty): p50 %.2f ms, p95 %.2f ms; ratio p95 %.1fx\n",
                percentile(echo, 0.5), percentile(echo, 0.95),
                percentile(keys, 0.95) / std::max(0.001, percentile(echo, 0.95)));

    // A pushed state event: the open count of the first repository, every
    // digit different from the last value so the whole number is redrawn.
    auto client = telmoro::rpc::GrpcClient::connect(server.url(), "http://127.0.0.1:1", "t");
    auto stream = client ? client->subscribe_repo_state()
                         : telmoro::Result<std::unique_ptr<telmoro::rpc::RepoStateStream>>(
                               std::unexpected(client.error()));
    if (!stream) {
        std::fprintf(stderr, "cannot subscribe: %s\n", stream.error().message().c_str());
        tui.stop();
        return 1;
    }
    server.wait_for_streams("/telmoro.v1.RepoQueryService/SubscribeRepoState", 2);
    std::vector<double> screen_ms, stream_ms;
    for (int i = 0; i < event_samples; ++i) {
        const int digit = 1 + i % 9;
        const std::string count(3, static_cast<char>('0' + digit));
        telmoro::v1::RepoStateEvent event;
        event.set_repo_id(first_repo);
        event.set_slug("bench/repo-0");
        event.set_display_name("bench/repo-0");
        event.set_status("ok");
        event.set_open_count(std::stoi(count));
        event.set_total_count(999);
        tui.drain(50ms);
        const std::size_t from = tui.seen.size();
        const auto start = Clock::now();
        server.push_repo_state(event);
        // The reference stream first: it only reads, so it does not hold up the pty.
        while ((*stream)->poll(1ms).kind == telmoro::rpc::PollKind::Pending &&
               ms_since(start) < 2000) {
        }
        stream_ms.push_back(ms_since(start));
        if (tui.wait_for(count, from, 2s)) screen_ms.push_back(ms_since(start));
    }
    std::printf(
        "pushed event to screen: p50 %.1f ms, max %.1f ms over %zu events (target <= 150 ms)\n",
        percentile(screen_ms, 0.5), percentile(screen_ms, 1.0), screen_ms.size());
    std::printf("  reference (stream in this process): p50 %.2f ms, max %.2f ms; ratio p50 %.1fx\n",
                percentile(stream_ms, 0.5), percentile(stream_ms, 1.0),
                percentile(screen_ms, 0.5) / std::max(0.001, percentile(stream_ms, 0.5)));

    tui.stop();
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
