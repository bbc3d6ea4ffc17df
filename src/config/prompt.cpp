#include "config/prompt.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/os_error.hpp"
#include "util/utf8.hpp"

namespace telmoro::auth {
namespace {

struct StdinBuffer {
    std::string pending;
    bool at_end = false;
};

StdinBuffer& stdin_buffer() {
    static StdinBuffer buffer;
    return buffer;
}

void strip_line_ending(std::string& line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Echo off for the guard's lifetime, when fd 0 is a terminal.
class EchoOff {
public:
    EchoOff() {
        if (::isatty(0) && ::tcgetattr(0, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            quiet.c_lflag |= ECHONL;
            active_ = ::tcsetattr(0, TCSAFLUSH, &quiet) == 0;
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        if (active_) ::tcsetattr(0, TCSAFLUSH, &saved_);
    }

private:
    termios saved_{};
    bool active_ = false;
};

}  // namespace

Result<std::optional<std::string>> read_stdin_line() {
    StdinBuffer& b = stdin_buffer();
    for (;;) {
        if (const auto nl = b.pending.find('\n'); nl != std::string::npos) {
            std::string line = b.pending.substr(0, nl + 1);
            b.pending.erase(0, nl + 1);
            strip_line_ending(line);
            return std::optional<std::string>(std::move(line));
        }
        if (b.at_end) {
            if (b.pending.empty()) return std::optional<std::string>{};
            std::string line = std::move(b.pending);
            b.pending.clear();
            strip_line_ending(line);
            return std::optional<std::string>(std::move(line));
        }
        char chunk[4096];
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A closed descriptor reads like the end of input.
            if (errno == EBADF) {
                b.at_end = true;
                continue;
            }
            return fail(util::last_os_error());
        }
        if (n == 0)
            b.at_end = true;
        else
            b.pending.append(chunk, static_cast<std::size_t>(n));
    }
}

Result<std::string> ask(std::string_view question) {
    write_stderr(question);
    auto line = read_stdin_line();
    if (!line) return fail(line.error());
    if (!*line) return std::string();
    return std::string(util::trim(**line));
}

Result<std::string> ask_password(std::string_view question) {
    write_stderr(question);
    const EchoOff echo_off;
    auto line = read_stdin_line();
    if (!line) return fail(line.error());
    return line->value_or(std::string());
}

}  // namespace telmoro::auth
