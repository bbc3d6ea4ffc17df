// An App connected to the in-process test server as "t" (logged in as the
// administrator "root"), with keys to press and standard input to feed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "config/config.hpp"
#include "config/credentials.hpp"
#include "dashboard_app_helpers.hpp"
#include "net/grpc_client.hpp"
#include "rpc/fixture.hpp"
#include "tui/app/app.hpp"

namespace telmoro::tui::testing {

// One more configured server on `server`, with a fresh session of "root"
// stored as its credentials.
inline void configure_logged_in(test::TestServer& server, const std::string& alias,
                                const std::string& server_url) {
    auto cfg = config::load_config();
    ASSERT_TRUE(cfg.has_value());
    cfg->servers[alias] = config::ServerEntry{server_url, server.url(), ""};
    ASSERT_TRUE(config::save_config(*cfg).has_value());
    const test::Tokens t = server.open_session("root");
    const config::Credentials creds{t.access_token, t.refresh_token, util::unix_now() + 3600,
                                    t.session_id};
    ASSERT_TRUE(config::save_credentials(alias, creds).has_value());
}

// Standard input replaced by a pipe holding `text` (then its end) for the
// guard's lifetime.
class StdinFeed {
  public:
    explicit StdinFeed(const std::string& text) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fds[1]);
        saved_ = ::dup(0);
        ::dup2(fds[0], 0);
        ::close(fds[0]);
    }
    ~StdinFeed() {
        ::dup2(saved_, 0);
        ::close(saved_);
    }
    StdinFeed(const StdinFeed&) = delete;
    StdinFeed& operator=(const StdinFeed&) = delete;

  private:
    int saved_ = -1;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class AppFixture : public test::ServerFixture {
  protected:
    void SetUp() override {
        test::ServerFixture::SetUp();
        login_as("root");
        auto client = rpc::GrpcClient::connect(server().url(), "http://127.0.0.1:1", test::kAlias);
        ASSERT_TRUE(client.has_value());
        app_ = std::make_unique<App>(
            std::map<std::string, rpc::GrpcClient>{{test::kAlias, *client}},
            std::map<std::string, std::string>{{test::kAlias, "http://web"}}, std::nullopt);
        app_->view = View{View::Servers{}};
    }

    App& app() { return *app_; }
    void press(const term::KeyEvent& k) { ASSERT_TRUE(app().handle_servers_key(k).has_value()); }
    void type(std::string_view text) {
        for (const char c : text) press(ch(static_cast<unsigned char>(c)));
    }
    std::string message() const { return app_->server_message.value_or("<none>"); }
    std::filesystem::path creds_file(const std::string& alias) {
        return config_dir() / (alias + ".credentials.json");
    }

    std::unique_ptr<App> app_;
};

}  // namespace telmoro::tui::testing
