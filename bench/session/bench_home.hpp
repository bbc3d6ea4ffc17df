// A temporary HOME for the session benchmarks: server "t" at the test server, with a session of
// root.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "config/config.hpp"
#include "config/credentials.hpp"
#include "server/test_server.hpp"
#include "util/time.hpp"

namespace bench_pty {

// Made under /tmp and set as HOME; root is added to `server` as an administrator.
inline std::optional<std::filesystem::path> bench_home(telmoro::test::TestServer& server) {
    char home_template[] = "/tmp/telmoro-bench-XXXXXX";
    if (!::mkdtemp(home_template)) return std::nullopt;
    const std::filesystem::path home = home_template;
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("TELMORO_URL");
    ::unsetenv("TELMORO_GRPC_URL");
    server.add_user("root", "pw", true);
    telmoro::config::MultiConfig cfg;
    cfg.active = "t";
    cfg.servers["t"] = telmoro::config::ServerEntry{"http://127.0.0.1:1", server.url(), ""};
    const auto t = server.open_session("root");
    if (!telmoro::config::save_config(cfg) ||
        !telmoro::config::save_credentials("t", {t.access_token, t.refresh_token,
                                                 telmoro::util::unix_now() + 3600, t.session_id})) {
        std::fprintf(stderr, "cannot write the configuration\n");
        return std::nullopt;
    }
    return home;
}

}  // namespace bench_pty
