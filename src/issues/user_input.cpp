// The default owner name and texts given as "-" or "@file".
#include "issues/user_input.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "issues/git.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"

namespace telmoro::issues {

namespace {

constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

// Reads to end of file in 64 KiB blocks and retries a read cut short by a signal; any other error
// drops what was read and returns the OS error. UTF-8 is checked by the caller.
Result<std::string> read_fd(int fd) {
    std::string text;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(util::last_os_error());
        }
        if (n == 0) return text;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string resolve_owner() {
    // A git that fails to run, exits non-zero or prints only white space falls through to $USER.
    if (auto out = git::run_here({"config", "user.name"}); out && out->success()) {
        auto name = util::trim(out->stdout_text);
        if (!name.empty()) return std::string(name);
    }
    // $USER counts only when set, non-empty and valid UTF-8; with it unset the result is
    // "Unknown".
    if (const char* user = std::getenv("USER"); user && *user && util::is_valid_utf8(user)) {
        return user;
    }
    return "Unknown";
}

std::future<std::string> resolve_owner_soon() {
    // std::launch::async starts a thread now instead of deferring the call until get().
    return std::async(std::launch::async, resolve_owner);
}

// Only the end is trimmed, so leading white space stays; "-" and a leading "@" cannot be passed as
// literal text.
Result<std::string> read_text_input(std::string_view value, int stdin_fd) {
    if (value == "-") {
        auto text = read_fd(stdin_fd);
        if (!text) return fail(std::move(text).error());
        if (!util::is_valid_utf8(*text)) return fail(std::string(kInvalidUtf8));
        // For example, "fix\n\n" becomes "fix".
        return std::string(util::trim_end(*text));
    }
    if (value.starts_with("@")) {
        std::string path(value.substr(1));
        auto text = util::read_file(path);
        if (!text)
            return fail(fmt::format("Failed to read file '{}': {}", path, text.error().message()));
        if (!util::is_valid_utf8(*text)) {
            return fail(fmt::format("Failed to read file '{}': {}", path, kInvalidUtf8));
        }
        return std::string(util::trim_end(*text));
    }
    return std::string(value);
}

Result<std::string> read_text_input(std::string_view value) {
    return read_text_input(value, STDIN_FILENO);
}

}  // namespace telmoro::issues
