// telmoro-devserver: the in-memory test server as a program, for trying the
// tool against a live server on this machine.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "server/discovery_http.hpp"
#include "server/test_server.hpp"

namespace {

const char* kUsage =
    "Usage: telmoro-devserver [--port N] [--discovery-port N] [--user NAME:PASSWORD[:admin]]... "
    "[--repo SLUG]...\n"
    "\n"
    "Serves telmoro.v1 on 127.0.0.1 from memory, and /api/discovery on a second port.\n"
    "Without --user it creates the administrator \"demo\" with a random password.\n"
    "Every user may reach every --repo. Stops on Ctrl-C.\n"
    "\n"
    "Try it:\n"
    "  telmoro login --add <server address printed below>   (choose 2, credentials)\n"
    "  telmoro init && telmoro create \"First issue\" && telmoro list && telmoro repos\n";

// Builds 16 characters, each `rd() % 32` chosen from a 32-character alphabet that leaves out l, o,
// 0 and 1.
std::string random_password() {
    std::random_device rd;
    const char* alphabet = "abcdefghijkmnpqrstuvwxyz23456789";
    std::string out;
    for (int i = 0; i < 16; ++i) out += alphabet[rd() % 32];
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    int discovery_port = 0;
    std::vector<std::string> users;
    std::vector<std::string> repos;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that takes a value only matches when another argument follows; otherwise it
        // falls to the usage error, which exits with 2.
        const bool has_value = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--port" && has_value) {
            port = std::stoi(argv[++i]);
        } else if (arg == "--discovery-port" && has_value) {
            discovery_port = std::stoi(argv[++i]);
        } else if (arg == "--user" && has_value) {
            users.emplace_back(argv[++i]);
        } else if (arg == "--repo" && has_value) {
            repos.emplace_back(argv[++i]);
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }

    // Block the stop signals before any server thread starts, then wait for one.
    sigset_t stop;
    // Threads inherit the signal mask, so blocking SIGINT and SIGTERM here, before the servers
    // start threads, leaves `sigwait` below as the only place they are taken.
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    telmoro::test::ServerOptions options;
    options.port = port;
    telmoro::test::TestServer server(options);
    // Discovery answers 200 with the gRPC address of the server just started.
    telmoro::test::DiscoveryServer discovery("{\"grpc_url\":\"" + server.url() + "\"}", 200,
                                             discovery_port);
    server.set_advertised_urls(server.url(), discovery.url());

    // Repositories are added first so that each user can be granted all of them.
    for (const auto& slug : repos) server.add_repo(slug);
    // Without `--user`, the only account is the administrator "demo", whose random password is
    // printed once.
    if (users.empty()) {
        const std::string password = random_password();
        server.add_user("demo", password, true, repos);
        std::cout << "user:      demo (administrator), password " << password << "\n";
    }
    for (const auto& spec : users) {
        // The split is at the first colon, and a trailing ":admin" (6 characters) is stripped. For
        // example, "ann:pw:admin" gives name ann, password pw, administrator.
        const auto colon = spec.find(':');
        if (colon == std::string::npos) {
            std::cerr << "--user needs NAME:PASSWORD\n";
            return 2;
        }
        std::string password = spec.substr(colon + 1);
        bool admin = false;
        if (password.ends_with(":admin")) {
            admin = true;
            password.resize(password.size() - 6);
        }
        server.add_user(spec.substr(0, colon), password, admin, repos);
        std::cout << "user:      " << spec.substr(0, colon) << (admin ? " (administrator)" : "")
                  << "\n";
    }
    // The "server" line is the discovery address, which is what `telmoro login --add` takes.
    std::cout << "server:    " << discovery.url() << "\n"
              << "grpc:      " << server.url() << "\n"
              << std::flush;

    // Blocks until SIGINT or SIGTERM; returning then runs the destructors that stop both servers.
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    return 0;
}
