/*
 * Reads one answer line from a descriptor a byte at a time and builds prompting on it: ask writes
 * the question to standard error, then trims what read_line returns, and confirm accepts only "y"
 * or "Y" after that trimming. Read errors pass up unchanged through both wrappers.
 */
#include "util/prompt.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/os_error.hpp"
#include "util/utf8.hpp"

namespace telmoro::util {

Result<std::optional<std::string>> read_line(int fd) {
    std::string line;
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            // EBADF ends the loop like end of input, so whatever was read before it is still
            // returned.
            if (errno == EBADF) break;
            return fail(last_os_error());
        }
        if (n == 0) break;
        any = true;
        if (c == '\n') break;
        line += c;
    }
    // `any` separates a bare "\n", which yields an empty string, from end of input with nothing
    // read, which yields no value; a last line without a newline still counts.
    if (!any) return std::optional<std::string>{};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return std::optional<std::string>(std::move(line));
}

Result<std::string> ask(std::string_view question, int fd) {
    std::fwrite(question.data(), 1, question.size(), stderr);
    std::fflush(stderr);
    auto line = read_line(fd);
    if (!line) return fail(std::move(line).error());
    // End of input becomes "", so confirm answers false and ask's callers never see the missing
    // value.
    if (!*line) return std::string();
    return std::string(trim(**line));
}

Result<bool> confirm(std::string_view question, int fd) {
    auto answer = ask(question, fd);
    if (!answer) return fail(std::move(answer).error());
    return *answer == "y" || *answer == "Y";
}

}  // namespace telmoro::util
