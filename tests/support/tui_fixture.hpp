// The built binary's full-screen interface under tmux, against the in-process
// test server, in a temporary HOME whose server "t" has a valid session.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rpc/fixture.hpp"
#include "support/tmux.hpp"

namespace telmoro::test {

// What the interface prints for server "t" once its session was rejected.
inline constexpr const char* kSessionExpiredOfT =
    "Session expired on server 't'. Check your API sessions at "
    "http://127.0.0.1:1/settings/sessions\n"
    "Run `telmoro login --server t` to re-authenticate.\n";

class TuiFixture : public ServerFixture {
  protected:
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
        ServerFixture::SetUp();
        tokens_ = login_as();
    }

    // Starts `telmoro args` in a pane (in HOME unless options.cwd is set).
    TmuxProgram& start_tui(const std::vector<std::string>& args = {},
                           TmuxProgram::Options options = {}) {
        if (options.cwd.empty()) options.cwd = home_.path();
        options.env.insert(options.env.begin(), "HOME=" + home_.path().string());
        std::vector<std::string> argv{TELMORO_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        // A directory of its own per run: the records of an earlier run never
        // answer for this one.
        const auto dir = run_dir_.path() / std::to_string(++runs_);
        std::filesystem::create_directories(dir);
        tui_.reset();
        tui_ = std::make_unique<TmuxProgram>(dir, std::move(argv), std::move(options));
        return *tui_;
    }

    Tokens tokens_;
    TempDir run_dir_{"telmoro-tmux"};
    std::unique_ptr<TmuxProgram> tui_;
    int runs_ = 0;
};

}  // namespace telmoro::test
