/*
 * Writes results straight to the standard output descriptor after flushing stdio. first_error
 * keeps the errno of the first failed flush or write. After that, write_stdout does nothing, and
 * stdout_error reports the code at the end of the command.
 */
#include "util/stdout.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace telmoro::util {
namespace {

int first_error = 0;

}  // namespace

void write_stdout(std::string_view text) {
    if (first_error != 0) return;
    // Anything a library left in stdio's buffer goes first.
    if (std::fflush(stdout) != 0) {
        // If fflush fails without setting errno, EIO is recorded so the failure is never stored as
        // 0.
        first_error = errno != 0 ? errno : EIO;
        return;
    }
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            first_error = errno;
            return;
        }
        // A short write only drops what was written, and the loop sends the rest.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

int stdout_error() {
    // A final flush here catches stdio output that failed only when it was flushed late.
    if (first_error == 0 && std::fflush(stdout) != 0) first_error = errno != 0 ? errno : EIO;
    return first_error;
}

}  // namespace telmoro::util
