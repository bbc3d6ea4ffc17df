/*
 * Serves a loopback HTTP endpoint that answers every request with one configured status and JSON
 * body, and records the first line of each request. The constructor binds, listens and starts
 * `serve` on its own thread; `set_answer` changes the reply for later requests and
 * `last_request_line` reads the latest line, both under the mutex. The destructor sets the stop
 * flag, joins the thread, then closes the socket.
 */
#include "server/discovery_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace telmoro::test {

DiscoveryServer::DiscoveryServer(std::string body, int status, int port)
    : body_(std::move(body)), status_(status) {
    // Port 0 lets the kernel choose a port, which `getsockname` reads back into `port_`.
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0)
        throw std::runtime_error("discovery server could not listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

DiscoveryServer::~DiscoveryServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
}

void DiscoveryServer::set_answer(std::string body, int status) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
    status_ = status;
}

std::string DiscoveryServer::last_request_line() const {
    std::lock_guard lock(mutex_);
    return last_line_;
}

void DiscoveryServer::serve() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 50 ms poll timeout bounds how long the destructor waits for the loop to see `stop_`.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::string request;
        char buf[4096];
        // Reads only up to the blank line ending the headers; a request body is never read. The
        // loop also stops on end of stream or error.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        std::string body;
        int status = 200;
        {
            std::lock_guard lock(mutex_);
            // If no CRLF arrived, the whole received text is recorded.
            last_line_ = request.substr(0, request.find("\r\n"));
            body = body_;
            status = status_;
        }
        ++requests_;
        // Content-Length plus `Connection: close` tell the client where the reply ends. "X" is the
        // reason phrase for every status.
        const std::string reply = "HTTP/1.1 " + std::to_string(status) +
                                  " X\r\nContent-Type: application/json\r\n" +
                                  "Content-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body;
        std::size_t sent = 0;
        // Loops over partial writes and gives up on error.
        while (sent < reply.size()) {
            const ssize_t n = ::write(fd, reply.data() + sent, reply.size() - sent);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
}

}  // namespace telmoro::test
