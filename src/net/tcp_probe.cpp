/*
 * Checks whether a host and port accept a TCP connection within a time budget. probe_tcp resolves
 * the name and tries each returned address in order. connect_before does a non-blocking connect
 * and waits on poll until a deadline shared by all attempts. The first success returns OK. A
 * timeout stops the loop because the budget is spent. Any other error moves on to the next
 * address, and the last errno becomes the cause.
 */
#include "net/tcp_probe.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>

#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

namespace telmoro::rpc {

namespace {

using Clock = std::chrono::steady_clock;

// 0 once connected; the errno of the failure, ETIMEDOUT past the deadline.
int connect_before(int fd, const addrinfo& ai, Clock::time_point deadline) {
    // Non-blocking mode makes connect return at once with EINPROGRESS, so the wait is bounded by
    // poll and not by the kernel's own connect timeout.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) return errno;
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) return 0;
    // EINTR is treated like EINPROGRESS: the connection carries on in the background and is waited
    // for below.
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    for (;;) {
        // Rounding up keeps a remainder such as 0.4 ms at 1 ms instead of 0. The clamp makes the
        // count fit poll's int argument.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        const int ready =
            ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) return ETIMEDOUT;
        int err = 0;
        socklen_t len = sizeof err;
        // Being writable does not mean the connect succeeded. SO_ERROR holds its outcome, either 0
        // or the errno of the failure.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
        return err;
    }
}

}  // namespace

Status probe_tcp(const Endpoint& endpoint, std::chrono::milliseconds limit) {
    // The deadline starts before name resolution, so time spent in getaddrinfo is taken from the
    // budget, although getaddrinfo itself is not given the deadline.
    const auto deadline = Clock::now() + limit;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint.port);
    const int rc = ::getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        const std::string why = rc == EAI_SYSTEM ? util::os_error_text(errno) : ::gai_strerror(rc);
        return fail(Error("transport error").add_cause("dns error: " + why));
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);
    // This value is reported only if no address in the list sets last_errno.
    int last_errno = ECONNREFUSED;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        util::UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        if (!fd.valid()) {
            last_errno = errno;
            continue;
        }
        last_errno = connect_before(fd.get(), *ai, deadline);
        if (last_errno == 0) return {};
        if (last_errno == ETIMEDOUT) break;
    }
    return fail(Error("transport error")
                    .add_cause("tcp connect error: " + util::os_error_text(last_errno)));
}

}  // namespace telmoro::rpc
