// The toolkit on a real terminal: a small program run inside tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a shell command and returns its standard output.
std::string sh(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class TmuxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (sh("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        dir_ = fs::temp_directory_path() /
               ("telmoro-tmux-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        socket_ = (dir_ / "sock").string();
    }
    void TearDown() override {
        if (!socket_.empty()) sh(tmux("kill-server"));
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string tmux(const std::string& args) const {
        return "env -u TMUX tmux -S " + quote(socket_) + " -f /dev/null " + args;
    }

    // Starts the demo in a new 60x15 pane: the shell around it records the
    // terminal settings before and after, and the exit status.
    void start(const std::string& mode) {
        const std::string d = quote(dir_.string());
        const std::string script = "cd " + d + " && stty -g > before; " + quote(TELMORO_TERM_DEMO) +
                                   " " + mode + " 2> stderr; echo $? > status; stty -g > after; " +
                                   "sleep 60";
        sh(tmux("new-session -d -x 60 -y 15 -s demo " + quote("sh -c " + quote(script))));
    }

    std::string pane_flag(const std::string& format) const {
        std::string v = sh(tmux("display-message -p -t demo " + quote(format)));
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
        return v;
    }
    std::string screen() const { return sh(tmux("capture-pane -p -t demo")); }
    void keys(const std::string& k) const { sh(tmux("send-keys -t demo " + k)); }

    // Polls until `check` holds, for up to five seconds.
    template <class F>
    bool eventually(F check) const {
        for (int i = 0; i < 100; ++i) {
            if (check()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    bool exited() const { return fs::exists(dir_ / "after") && !read_file(dir_ / "after").empty(); }

    void expect_restored() {
        ASSERT_TRUE(eventually([&] { return exited(); })) << screen();
        EXPECT_EQ(read_file(dir_ / "before"), read_file(dir_ / "after"));
        EXPECT_EQ(pane_flag("#{alternate_on}"), "0");
        EXPECT_EQ(
            pane_flag(
                "#{mouse_any_flag}#{mouse_button_flag}#{mouse_standard_flag}#{mouse_sgr_flag}"),
            "0000");
        EXPECT_EQ(pane_flag("#{cursor_flag}"), "1");
    }

    void expect_full_screen() {
        ASSERT_TRUE(eventually([&] { return screen().find("Toolkit demo") != std::string::npos; }))
            << screen();
        EXPECT_EQ(pane_flag("#{alternate_on}"), "1");
        EXPECT_EQ(pane_flag("#{mouse_any_flag}#{mouse_sgr_flag}"), "11");
        EXPECT_EQ(pane_flag("#{cursor_flag}"), "0");
    }

    fs::path dir_;
    std::string socket_;
};

TEST_F(TmuxTest, EntersAndLeavesTheFullScreenMode) {
    start("normal");
    expect_full_screen();
    const std::string s = screen();
    EXPECT_NE(s.find("│ID     Name"), std::string::npos) << s;
    EXPECT_NE(s.find("│1      first 日本"), std::string::npos) << s;
    keys("Up");
    EXPECT_TRUE(eventually([&] { return screen().find("last key: Up") != std::string::npos; }))
        << screen();
    keys("M-x");
    EXPECT_TRUE(eventually([&] { return screen().find("last key: Alt+x") != std::string::npos; }))
        << screen();
    keys("q");
    expect_restored();
    EXPECT_EQ(read_file(dir_ / "status"), "0\n");
}

TEST_F(TmuxTest, RestoresTheTerminalAfterAnUncaughtException) {
    start("crash");
    expect_full_screen();
    keys("x");
    expect_restored();
    EXPECT_NE(read_file(dir_ / "status"), "0\n");
    // The usual report of the error still comes after the terminal is back.
    EXPECT_NE(read_file(dir_ / "stderr").find("demo internal error"), std::string::npos);
}

TEST_F(TmuxTest, RestoresTheTerminalAfterAnAbort) {
    start("crash");
    expect_full_screen();
    keys("a");
    expect_restored();
    EXPECT_EQ(read_file(dir_ / "status"), "134\n");  // 128 + SIGABRT
}

}  // namespace
