// A program on a pseudo-terminal for the session benchmarks: spawn, send
// keys, read what it draws, and time keys to the first byte of the answer.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace bench_pty {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One spawned program: pid is the child, fd the master side of its pty, used both to send keys and
// to read output. seen accumulates everything, so a search can start at an offset remembered
// before a key.
struct Child {
    pid_t pid = -1;
    int fd = -1;
    std::string seen;  // everything read so far

    // Reads what is there within `wait`; true when something came.
    bool pump(std::chrono::milliseconds wait) {
        pollfd p{fd, POLLIN, 0};
        // One poll and at most one 64 KiB read, so a large redraw can take several calls; false
        // means timeout, error or end of output.
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
        char buf[65536];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    // Searching from `from` means text drawn before a key cannot satisfy a later wait; the check
    // after the loop catches output read by the last pump.
    bool wait_for(const std::string& text, std::size_t from, std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            if (seen.find(text, from) != std::string::npos) return true;
            pump(10ms);
        }
        return seen.find(text, from) != std::string::npos;
    }
    // Returns only once `quiet` passes with no output, so it runs on for as long as the program
    // keeps drawing.
    void drain(std::chrono::milliseconds quiet) {
        while (pump(quiet)) {
        }
    }
    void send(std::string_view bytes) const {
        if (::write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
    }
    // Resets pid and fd, so calling it twice does nothing more.
    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) ::close(fd);
        pid = -1;
        fd = -1;
    }
};

inline Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   unsigned short cols = 120, unsigned short rows = 40) {
    winsize ws{};
    ws.ws_col = cols;
    ws.ws_row = rows;
    Child c;
    // The window size is set before the child runs, so its first frame already uses cols by rows.
    c.pid = ::forkpty(&c.fd, nullptr, nullptr, &ws);
    if (c.pid == 0) {
        // putenv keeps pointers into these strings, which stay valid in the child's copy until
        // exec; the rest of the environment is inherited.
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::_Exit(127);
    }
    return c;
}

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank with rounding: with 200 samples, p = 0.95 gives 0.95 * 199 + 0.5 = 189.55, so
    // index 189; p = 1.0 picks the maximum.
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Key presses alternating between two keys; the time until the first output byte.
inline std::vector<double> key_latencies(Child& c, int samples, const char* a, const char* b) {
    std::vector<double> out;
    for (int i = 0; i < samples; ++i) {
        // Output left over from the previous key is drained first so it is not timed as the answer
        // to this one.
        c.drain(30ms);
        const std::size_t from = c.seen.size();
        const auto start = Clock::now();
        c.send(i % 2 == 0 ? a : b);
        while (c.seen.size() == from && ms_since(start) < 2000) c.pump(200ms);
        // A key with no output within 2 s is dropped, so fewer than samples values can come back.
        if (c.seen.size() > from) out.push_back(ms_since(start));
    }
    return out;
}

inline double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    // The command name in parentheses may contain spaces, so splitting starts two characters past
    // the last ')'.
    for (std::size_t i = close + 2; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += text[i];
        }
    }
    // utime and stime are fields 14 and 15 of the whole line (11 and 12 here).
    const double ticks = std::stod(fields.at(11)) + std::stod(fields.at(12));
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace bench_pty
