// Driving a program on a real terminal: tmux on a server of its own, the
// program's terminal settings, exit status and standard error recorded.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace telmoro::test {

using namespace std::chrono_literals;

bool tmux_available();

// Polls `check` every 20 ms until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit = 15s);

// One tmux server (its own socket name, no configuration file) with one
// detached session running a program in a pane of the given size. The shell
// around the program writes, into `dir`: `before` and `after` (`stty -g`
// around the run), `pid` (the program's process id), `status` (its exit
// status) and `stderr` (its standard error). The pane stays open afterwards
// so its modes can still be read.
class TmuxProgram {
  public:
    struct Options {
        int width = 100;
        int height = 30;
        std::filesystem::path cwd = {};     // default: `dir`
        std::vector<std::string> env = {};  // "NAME=value", set for the program
    };

    TmuxProgram(std::filesystem::path dir, std::vector<std::string> argv, Options options);
    ~TmuxProgram();
    TmuxProgram(const TmuxProgram&) = delete;
    TmuxProgram& operator=(const TmuxProgram&) = delete;

    // The pane's text as shown, rows separated by line feeds.
    std::string screen() const;
    // Whether the screen shows `text` within `limit`.
    bool shows(const std::string& text, std::chrono::milliseconds limit = 15s) const;
    // A tmux format read for the pane, e.g. "#{alternate_on}".
    std::string flag(const std::string& format) const;
    // tmux send-keys arguments, e.g. {"q"}, {"C-c"}, {"M-q"}, {"-l", "text"}.
    void keys(const std::vector<std::string>& keys) const;
    void resize(int width, int height) const;
    // Any other tmux command on this server, e.g. {"show-buffer"}; its output.
    std::string command(std::vector<std::string> args) const { return run(std::move(args)); }

    // The program's process id, once the shell has written it.
    int pid() const;
    bool exited() const;
    // Waits for the exit (up to `limit`); the status as the shell saw it, -1 if none.
    int wait_exit(std::chrono::milliseconds limit = 15s) const;
    std::string stderr_text() const;
    std::string stty_before() const;
    std::string stty_after() const;

    // Records test failures unless the program has ended and the terminal is
    // as it was: the same `stty -g`, main screen, no mouse mode, cursor shown.
    void expect_restored() const;
    // Records test failures unless the pane is in the full-screen mode.
    void expect_full_screen() const;

  private:
    std::vector<std::string> tmux(std::vector<std::string> args) const;
    std::string run(std::vector<std::string> args) const;

    std::filesystem::path dir_;
    std::string socket_;
};

}  // namespace telmoro::test
