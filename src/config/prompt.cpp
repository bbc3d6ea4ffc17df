#include "config/prompt.hpp"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "util/prompt.hpp"

namespace telmoro::auth {
namespace {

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

Result<std::optional<std::string>> read_stdin_line() { return util::read_line(0); }

Result<std::string> ask(std::string_view question) { return util::ask(question, 0); }

Result<std::string> ask_password(std::string_view question) {
    write_stderr(question);
    const EchoOff echo_off;
    auto line = read_stdin_line();
    if (!line) return fail(line.error());
    return line->value_or(std::string());
}

}  // namespace telmoro::auth
