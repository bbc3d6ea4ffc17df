// Frames of the Servers screen (config.toml read in every frame) and of the
// Admin screen with 1,000 repositories, beside two references from the same
// run: an empty frame, and one config.toml read alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "config/config.hpp"
#include "tui/app/app.hpp"
#include "tui/term/terminal.hpp"
#include "tui_bench_support.hpp"

using namespace telmoro;
using namespace telmoro::tui;

using telmoro::bench::CountingBackend;
using telmoro::bench::report_bytes_per_frame;
namespace {

// A HOME of its own with five configured servers, two of them connected.
struct Home {
    // mkdtemp fills in the stack pattern in place. HOME then points at the new directory for the
    // rest of the process; the destructor removes the directory but does not restore HOME.
    Home() {
        char pattern[] = "/tmp/telmoro-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        ::setenv("HOME", dir.c_str(), 1);
        config::MultiConfig cfg;
        cfg.active = "beta";
        for (const char* alias : {"alpha", "beta", "gamma", "delta", "epsilon"})
            cfg.servers[alias] =
                config::ServerEntry{std::string("https://") + alias + ".example.com", "", ""};
        (void)config::save_config(cfg);
    }
    ~Home() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

// Clients exist only for alpha and beta, so two of the five configured servers are connected.
// gamma shows an error, delta an expired login and epsilon a default health.
App servers_app() {
    std::map<std::string, rpc::GrpcClient> clients;
    for (const char* alias : {"alpha", "beta"})
        clients[alias] =
            rpc::GrpcClient{std::string("https://") + alias + ".example.com", alias, nullptr};
    App app(std::move(clients), {}, std::nullopt);
    app.server_health["gamma"] =
        ServerHealth{ServerHealth::Error{"connection refused by peer at 10.0.0.1"}};
    app.server_health["delta"] = ServerHealth{ServerHealth::AuthExpired{"expired"}};
    app.server_health["epsilon"] = ServerHealth{};
    app.view = View{View::Servers{}};
    return app;
}

// 1,000 repositories: every fifth is disabled, every third has a PAT override, and every fourth
// has an empty status.
App admin_app() {
    App app({}, {}, std::nullopt);
    app.view = View{View::Admin{}};
    for (int i = 0; i < 1000; ++i) {
        rpc::AdminRepoSummary r;
        r.id = i + 1;
        r.slug = "org-" + std::to_string(i % 37) + "/repository-" + std::to_string(i);
        r.display_name = "Repository " + std::to_string(i);
        r.sync_branch = "telmoro-sync";
        r.enabled = i % 5 != 0;
        r.has_pat_override = i % 3 == 0;
        r.status = i % 4 ? "synced" : "";
        app.admin_repos.push_back(std::move(r));
    }
    return app;
}

// Moves the selection every frame so the diff always has rows to write.
template <class Step>
void frames(benchmark::State& state, App& app, Step&& step) {
    // step gets a running count before each draw, so each frame follows a selection change.
    CountingBackend backend;
    auto terminal = term::Terminal::create(backend);
    std::size_t n = 0;
    for (auto _ : state) {
        step(app, n++);
        (void)terminal->draw([&](term::Frame& f) { app.draw(f); });
    }
    report_bytes_per_frame(state, backend);
}

// No byte counter is reported here; this case serves only as the timing floor.
void BM_ReferenceEmptyFrame(benchmark::State& state) {
    CountingBackend backend;
    auto terminal = term::Terminal::create(backend);
    for (auto _ : state) (void)terminal->draw([](term::Frame&) {});
}
BENCHMARK(BM_ReferenceEmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_ReferenceConfigRead(benchmark::State& state) {
    // The home is built once outside the loop, so only load_config is timed.
    const Home home;
    for (auto _ : state) benchmark::DoNotOptimize(config::load_config());
}
BENCHMARK(BM_ReferenceConfigRead)->Unit(benchmark::kMicrosecond);

void BM_ServersFrame(benchmark::State& state) {
    const Home home;
    App app = servers_app();
    // The cursor cycles over the five configured servers.
    frames(state, app, [](App& a, std::size_t n) { a.server_cursor = n % 5; });
}
BENCHMARK(BM_ServersFrame)->Unit(benchmark::kMicrosecond);

void BM_ServersFrameWithRemovePopup(benchmark::State& state) {
    const Home home;
    App app = servers_app();
    // The remove popup stays open in every frame, on top of the same cursor cycling.
    app.confirm_remove_open = true;
    frames(state, app, [](App& a, std::size_t n) { a.server_cursor = n % 5; });
}
BENCHMARK(BM_ServersFrameWithRemovePopup)->Unit(benchmark::kMicrosecond);

void BM_AdminFrame1000(benchmark::State& state) {
    App app = admin_app();
    // admin_cursor cycles 0 to 39, near the top of the 1,000 rows.
    frames(state, app, [](App& a, std::size_t n) { a.admin_cursor = n % 40; });
}
BENCHMARK(BM_AdminFrame1000)->Unit(benchmark::kMicrosecond);

void BM_AdminFrame1000WithForm(benchmark::State& state) {
    App app = admin_app();
    app.admin_form_open = true;
    app.admin_form = AdminForm{"https://github.com/org/new", "New", "", "", "ghp_secret"};
    // The form starts with five field values, and admin_form_field cycles 0 to 4 across them.
    frames(state, app, [](App& a, std::size_t n) { a.admin_form_field = n % 5; });
}
BENCHMARK(BM_AdminFrame1000WithForm)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
