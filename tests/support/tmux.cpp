// Driving a program on a real terminal under tmux.
#include "support/tmux.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "util/process.hpp"
#include "util/shell_quote.hpp"

namespace telmoro::test {
namespace {

namespace fs = std::filesystem;

// Text mode; a missing file gives an empty string, which pid(), exited() and the stty readers rely
// on while the shell has not yet written the file.
std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Removes only trailing line ends; tmux output ends with one.
std::string chomp(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The pid and a process-wide counter keep socket names apart across parallel test processes and
// across successive programs in one test. When a test is running, its name is added, and the whole
// name is cut to 80 characters.
std::string unique_socket() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "telmoro-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    if (info != nullptr) name += std::string("-") + info->name();
    return name.substr(0, 80);
}

}  // namespace

bool tmux_available() {
    return util::find_on_path("tmux").has_value();
}

// check runs before the clock is compared, so it runs at least once even with a zero limit, and
// polling stops at the first check after the deadline.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (check()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
}

TmuxProgram::TmuxProgram(fs::path dir, std::vector<std::string> argv, Options options)
    : dir_(std::move(dir)), socket_(unique_socket()) {
    // An empty options.cwd means dir_.
    const fs::path cwd = options.cwd.empty() ? dir_ : options.cwd;
    std::string program = "env";
    // env sets the NAME=value entries for the program alone; every piece is quoted for the inner
    // sh that execs it.
    for (const auto& e : options.env) program += " " + util::shell_quote(e);
    for (const auto& a : argv) program += " " + util::shell_quote(a);
    const auto in_dir = [&](const char* name) { return util::shell_quote((dir_ / name).string()); };
    // The inner shell records its own pid and becomes the program, so the
    // pid is the program's and the program runs in the pane's foreground.
    const std::string script =
        "cd " + util::shell_quote(cwd.string()) + " && stty -g > " + in_dir("before") + "; sh -c " +
        util::shell_quote("echo $$ > " + in_dir("pid") + "; exec " + program) + " 2> " +
        in_dir("stderr") + "; echo $? > " + in_dir("status.tmp") + "; stty -g > " +
        in_dir("after") + "; mv " + in_dir("status.tmp") + " " + in_dir("status") +
        "; exec sleep 600";
    // The script runs in the pane. It saves stty, runs the program with standard error sent to
    // `stderr`, writes $? to status.tmp, saves stty again, and only then renames status.tmp to
    // `status`. So once exited() sees `status`, every record is complete, and the closing sleep
    // keeps the pane open. The session is named t, which every other command targets.
    run({"new-session", "-d", "-x", std::to_string(options.width), "-y",
         std::to_string(options.height), "-s", "t", "sh -c " + util::shell_quote(script)});
}

TmuxProgram::~TmuxProgram() {
    // Ends the server, and with it the pane's sleep.
    run({"kill-server"});
}

std::vector<std::string> TmuxProgram::tmux(std::vector<std::string> args) const {
    // -L gives this server its own socket name, and -f /dev/null keeps any tmux configuration file
    // out.
    std::vector<std::string> argv{"tmux", "-L", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::string TmuxProgram::run(std::vector<std::string> args) const {
    util::ProcessOptions options;
    // TMUX is removed from the environment, so a test run inside a tmux session does not pass that
    // session's variable to these commands.
    options.extra_env = {"TMUX"};
    auto out = util::run_process(tmux(std::move(args)), options);
    // If tmux cannot be started, the result is an empty string.
    return out ? out->stdout_text : std::string();
}

std::string TmuxProgram::screen() const {
    return run({"capture-pane", "-p", "-t", "t"});
}

bool TmuxProgram::shows(const std::string& text, std::chrono::milliseconds limit) const {
    return eventually([&] { return screen().find(text) != std::string::npos; }, limit);
}

std::string TmuxProgram::flag(const std::string& format) const {
    return chomp(run({"display-message", "-p", "-t", "t", format}));
}

void TmuxProgram::keys(const std::vector<std::string>& keys) const {
    std::vector<std::string> args{"send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    run(std::move(args));
}

void TmuxProgram::resize(int width, int height) const {
    run({"resize-window", "-t", "t", "-x", std::to_string(width), "-y", std::to_string(height)});
}

int TmuxProgram::pid() const {
    std::string text;
    // Waits up to the default 15 s for a non-empty pid file; text keeps whatever was read last.
    eventually([&] { return !(text = read_text(dir_ / "pid")).empty(); });
    try {
        // stoi ignores the trailing line feed; empty or non-numeric text makes it throw, which
        // gives -1.
        return std::stoi(text);
    } catch (...) {
        return -1;
    }
}

bool TmuxProgram::exited() const {
    // `status` appears only through the final mv, so its presence means the status and both stty
    // records are written.
    return fs::exists(dir_ / "status");
}

int TmuxProgram::wait_exit(std::chrono::milliseconds limit) const {
    // -1 when no status appears within the limit or its content is not a number.
    if (!eventually([&] { return exited(); }, limit)) return -1;
    try {
        return std::stoi(read_text(dir_ / "status"));
    } catch (...) {
        return -1;
    }
}

std::string TmuxProgram::stderr_text() const {
    return read_text(dir_ / "stderr");
}

std::string TmuxProgram::stty_before() const {
    return read_text(dir_ / "before");
}

std::string TmuxProgram::stty_after() const {
    return read_text(dir_ / "after");
}

void TmuxProgram::expect_restored() const {
    // ASSERT returns from this function on failure, so the terminal checks below run only once the
    // program has exited.
    ASSERT_TRUE(eventually([&] { return exited(); })) << screen();
    EXPECT_FALSE(stty_before().empty());
    EXPECT_EQ(stty_before(), stty_after());
    EXPECT_EQ(flag("#{alternate_on}"), "0");
    // Four mouse flags concatenated; "0000" means each one is off.
    EXPECT_EQ(flag("#{mouse_any_flag}#{mouse_button_flag}#{mouse_standard_flag}#{mouse_sgr_flag}"),
              "0000");
    EXPECT_EQ(flag("#{cursor_flag}"), "1");
}

void TmuxProgram::expect_full_screen() const {
    // The modes go on before the first frame hides the cursor.
    eventually([&] { return flag("#{alternate_on}#{mouse_any_flag}#{cursor_flag}") == "110"; });
    EXPECT_EQ(flag("#{alternate_on}"), "1");
    // Both mouse tracking and SGR mouse encoding must be on.
    EXPECT_EQ(flag("#{mouse_any_flag}#{mouse_sgr_flag}"), "11");
    EXPECT_EQ(flag("#{cursor_flag}"), "0");
}

}  // namespace telmoro::test
