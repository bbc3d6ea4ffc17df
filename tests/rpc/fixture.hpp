// A temporary HOME with one configured server (alias "t") pointing at a test
// server, and helpers to store tokens and run the built binary.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "config/credentials.hpp"
#include "server/test_server.hpp"
#include "temp_git.hpp"
#include "util/process.hpp"
#include "util/time.hpp"

namespace telmoro::test {

inline constexpr const char* kAlias = "t";

class ServerFixture : public ::testing::Test {
  protected:
    explicit ServerFixture(ServerOptions options = {})
        : server_(std::make_unique<TestServer>(std::move(options))) {}

    void SetUp() override {
        admin_id_ = server().add_user("root", "root-pw", true);
        configure(server().url(), "http://127.0.0.1:1");
    }

    TestServer& server() { return *server_; }

    // config.toml with the one server "t" (active).
    void configure(const std::string& grpc_url, const std::string& server_url) {
        config::MultiConfig cfg;
        cfg.active = kAlias;
        cfg.servers[kAlias] = config::ServerEntry{server_url, grpc_url, ""};
        ASSERT_TRUE(config::save_config(cfg).has_value());
    }

    // A session of `user` stored as the credentials of "t", expiring
    // `expires_in` seconds from now.
    Tokens login_as(const std::string& user = "root", std::int64_t expires_in = 3600) {
        Tokens t = server().open_session(user);
        save_tokens(t, util::unix_now() + expires_in);
        return t;
    }

    void save_tokens(const Tokens& t, std::int64_t expires_at) {
        config::Credentials c{t.access_token, t.refresh_token, expires_at, t.session_id};
        ASSERT_TRUE(config::save_credentials(kAlias, c).has_value());
    }

    config::Credentials stored_credentials() {
        auto c = config::load_credentials(kAlias);
        EXPECT_TRUE(c.has_value() && c->has_value());
        return c && *c ? **c : config::Credentials{};
    }

    std::filesystem::path config_dir() {
        return home_.path() / "Library" / "Application Support" / "telmoro";
    }

    // Runs the built binary in `cwd` with this HOME.
    util::ProcessOutput run(const std::vector<std::string>& args,
                            const std::optional<std::string>& input = {},
                            const std::optional<std::filesystem::path>& cwd = {}) {
        std::vector<std::string> argv{TELMORO_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        util::ProcessOptions options;
        options.cwd = cwd ? *cwd : home_.path();
        options.stdin_text = input;
        options.extra_env = {"HOME=" + home_.path().string()};
        auto out = util::run_process(argv, options);
        EXPECT_TRUE(out.has_value());
        return out ? *out : util::ProcessOutput{};
    }

    TempDir home_{"telmoro-rpc-home"};
    ScopedEnv home_env_{"HOME", home_.path().string()};
    ScopedEnv no_url_{"TELMORO_URL", std::nullopt};
    ScopedEnv no_grpc_{"TELMORO_GRPC_URL", std::nullopt};
    std::unique_ptr<TestServer> server_;
    std::int64_t admin_id_ = 0;
};

}  // namespace telmoro::test
