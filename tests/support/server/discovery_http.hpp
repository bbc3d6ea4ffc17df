// A one-route HTTP/1.1 server on 127.0.0.1 answering GET /api/discovery.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace telmoro::test {

class DiscoveryServer {
  public:
    // Answers every request with `status` and `body` (JSON by default).
    explicit DiscoveryServer(std::string body, int status = 200, int port = 0);
    ~DiscoveryServer();
    DiscoveryServer(const DiscoveryServer&) = delete;
    DiscoveryServer& operator=(const DiscoveryServer&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void set_answer(std::string body, int status = 200);
    // Request lines seen, e.g. "GET /api/discovery HTTP/1.1".
    int requests() const { return requests_.load(); }
    std::string last_request_line() const;

  private:
    void serve();

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    std::string body_;
    int status_ = 200;
    std::string last_line_;
    std::thread thread_;
};

}  // namespace telmoro::test
