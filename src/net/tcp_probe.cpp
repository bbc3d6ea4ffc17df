#include "net/tcp_probe.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

namespace telmoro::rpc {

Status probe_tcp(const Endpoint& endpoint) {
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
    int last_errno = ECONNREFUSED;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        util::UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        if (!fd.valid()) {
            last_errno = errno;
            continue;
        }
        int r = 0;
        do {
            r = ::connect(fd.get(), ai->ai_addr, ai->ai_addrlen);
        } while (r != 0 && errno == EINTR);
        if (r == 0) return {};
        last_errno = errno;
    }
    return fail(Error("transport error")
                    .add_cause("tcp connect error: " + util::os_error_text(last_errno)));
}

}  // namespace telmoro::rpc
