/*
 * Checks the loopback browser login piece by piece: building the login address and
 * percent-encoding, the random state, decoding and integer parsing, parsing and checking the
 * callback request, the fixed success answer, and then wait_for_callback against a real socket
 * listening on 127.0.0.1. In the socket tests, the clients connect and send before the wait
 * begins, so the order of connections in the listener's backlog decides which request gets read.
 * The last test empties PATH so that no browser opener can be found, and it checks that
 * login_browser still prints its hints and then times out.
 */
#include "config/browser_login.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "util/time.hpp"
#include "util/unique_fd.hpp"

namespace telmoro::auth {
namespace {

using namespace std::chrono_literals;

// The path "/cli/auth" is appended to the server text as given, so a trailing slash yields "//".
// The label is added only when present and is percent-encoded, so ":" and space become %3A and
// %20. percent_encode keeps unreserved characters, encodes "/", and turns é into its two UTF-8
// bytes.
TEST(BrowserLogin, LoginUrl) {
    EXPECT_EQ(login_url("https://s.example", 4242, "00ab", std::nullopt),
              "https://s.example/cli/auth?port=4242&state=00ab");
    EXPECT_EQ(login_url("https://s.example/", 1, "s", std::string_view("CLI: my host")),
              "https://s.example//cli/auth?port=1&state=s&label=CLI%3A%20my%20host");
    EXPECT_EQ(percent_encode("a-._~Z9/é"), "a-._~Z9%2F%C3%A9");
}

// Two calls giving different states is only a probabilistic check of randomness; the firm rule is
// exactly 16 lowercase hex digits.
TEST(BrowserLogin, StateIsSixteenHexDigits) {
    const std::string a = make_state();
    ASSERT_EQ(a.size(), 16u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, make_state());
}

// "+" stays a plus rather than becoming a space. An escape with non-hex digits, or one cut short
// at the end, stays as literal text. Hex digits may be either case. "%ff" alone is not valid
// UTF-8, and the expected result for it is empty.
TEST(BrowserLogin, PercentDecode) {
    EXPECT_EQ(percent_decode("a%2Bb+c%zz"), "a+b+c%zz");
    EXPECT_EQ(percent_decode("%4"), "%4");
    EXPECT_EQ(percent_decode("x%"), "x%");
    EXPECT_EQ(percent_decode("%c3%A9"), "é");
    EXPECT_EQ(percent_decode("%ff"), "");
}

// The error texts are fixed strings and are matched exactly. A leading blank fails, a "+" sign is
// accepted, and the range is exactly that of int64_t: INT64_MIN parses, and one past either end
// fails.
TEST(BrowserLogin, IntegerReader) {
    const std::pair<const char*, const char*> errors[] = {
        {"", "cannot parse integer from empty string"},
        {"60s", "invalid digit found in string"},
        {" 1", "invalid digit found in string"},
        {"-", "invalid digit found in string"},
        {"9223372036854775808", "number too large to fit in target type"},
        {"-9223372036854775809", "number too small to fit in target type"},
    };
    for (const auto& [in, msg] : errors) {
        auto r = parse_i64(in);
        ASSERT_FALSE(r.has_value()) << in;
        EXPECT_EQ(r.error().message(), msg) << in;
    }
    EXPECT_EQ(parse_i64("+60").value(), 60);
    EXPECT_EQ(parse_i64("-9223372036854775808").value(), INT64_MIN);
}

// A minimal HTTP/1.1 GET whose head ends with the blank line.
std::string request_for(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Each case stops at the first failed check, so the list pins the order: request line, then query,
// then state, then access_token, refresh_token, expires_in and session_id, with each field checked
// for presence before it is parsed.
TEST(BrowserLogin, CallbackChecksInOrder) {
    const std::string ok = "access_token=A&refresh_token=R&expires_in=3600&session_id=7";
    struct Case {
        std::string request;
        const char* error;  // nullptr: accepted
    };
    // "%ff" as the state decodes to something other than "S", which gives a mismatch. In the last
    // two cases, any path is accepted, a repeated state key passes when its later value matches,
    // and a second "?" does not end up in the state value.
    const Case cases[] = {
        {"", "Invalid HTTP request"},
        {"GET\r\n\r\n", "Invalid HTTP request"},
        {request_for("/favicon.ico"), "No query parameters in callback"},
        {request_for("/cb?" + ok), "Missing state parameter"},
        {request_for("/cb?state=WRONG&" + ok), "State mismatch: possible CSRF attack"},
        {request_for("/cb?state=%ff"), "State mismatch: possible CSRF attack"},
        {request_for("/cb?state=S&refresh_token=R"), "Missing access_token"},
        {request_for("/cb?state=S&access_token=A"), "Missing refresh_token"},
        {request_for("/cb?state=S&access_token=A&refresh_token=R"), "Missing expires_in"},
        {request_for("/cb?state=S&access_token=A&refresh_token=R&expires_in=60s"),
         "invalid digit found in string"},
        {request_for("/cb?state=S&access_token=A&refresh_token=R&expires_in="),
         "cannot parse integer from empty string"},
        {request_for("/cb?state=S&access_token=A&refresh_token=R&expires_in=1"), "Missing session_id"},
        {request_for("/cb?state=S&access_token=A&refresh_token=R&expires_in=1&session_id=x"),
         "invalid digit found in string"},
        {request_for("/any/path?state=X&state=S&" + ok), nullptr},
        {request_for("/cb?" + ok + "&state=S?x=1"), nullptr},
    };
    for (const auto& c : cases) {
        auto params = parse_callback_request(c.request);
        // Parse errors are moved into the same Result type, so both stages are compared against
        // one expected message.
        Result<CallbackTokens> tokens =
            params ? check_callback(*params, "S") : Result<CallbackTokens>(std::unexpected(params.error()));
        if (c.error) {
            ASSERT_FALSE(tokens.has_value()) << c.request;
            EXPECT_EQ(tokens.error().message(), c.error) << c.request;
        } else {
            ASSERT_TRUE(tokens.has_value()) << c.request << tokens.error().message();
            // Every accepted case carries `ok`, which has neither grpc_url nor web_url, so both
            // optionals stay empty.
            EXPECT_EQ(*tokens, (CallbackTokens{"A", "R", 3600, 7, std::nullopt, std::nullopt}));
        }
    }
    // An empty access_token still counts as present, "+60" gives 60, and a negative session_id is
    // kept. An empty grpc_url yields an empty string rather than nullopt, and web_url is
    // percent-decoded.
    auto p = parse_callback_request(request_for("/?state=S&access_token=&refresh_token=R&expires_in=+60"
                                                "&session_id=-1&grpc_url=&web_url=https%3A%2F%2Fw"));
    ASSERT_TRUE(p.has_value());
    auto t = check_callback(*p, "S");
    ASSERT_TRUE(t.has_value()) << t.error().message();
    EXPECT_EQ(*t, (CallbackTokens{"", "R", 60, -1, std::string(), std::string("https://w")}));
}

// The answer must be byte-exact: status line, a Content-Length equal to the page's size in bytes,
// Connection: close, then the page itself. The page may load nothing: no script, no CSS import and
// no web fonts.
TEST(BrowserLogin, SuccessAnswerIsSelfContained) {
    const std::string answer = success_response();
    const std::string_view page = success_page();
    EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + std::string(page));
    EXPECT_NE(page.find("<title>Login Successful — Telmoro</title>"), std::string_view::npos);
    EXPECT_NE(page.find("You can close this tab and return to your terminal."), std::string_view::npos);
    EXPECT_EQ(page.find("<script"), std::string_view::npos);
    EXPECT_EQ(page.find("@import"), std::string_view::npos);
    EXPECT_EQ(page.find("https://fonts"), std::string_view::npos);
}

// The port is left as 0, so the kernel picks a free one, and getsockname reads it back. The
// backlog of 8 lets a test queue several connections before anything accepts.
class Listener {
public:
    Listener() {
        fd_ = util::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd_.get(), 8), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    int fd() const { return fd_.get(); }
    std::uint16_t port() const { return port_; }

private:
    util::UniqueFd fd_;
    std::uint16_t port_ = 0;
};

// The connection completes into the listener's backlog even though nothing has called accept yet.
util::UniqueFd connect_to(std::uint16_t port) {
    util::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

void send_text(int fd, const std::string& text) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE,
    // which would kill the test process. The whole text must go out in one call.
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Loops until recv returns 0 (peer closed) or a negative value, so this returns only once the
// server side has closed the connection.
std::string receive_all(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

TEST(BrowserLogin, AnswersTheOneValidRequest) {
    Listener l;
    // Both connect before the wait starts: only the first is ever accepted.
    util::UniqueFd first = connect_to(l.port());
    util::UniqueFd second = connect_to(l.port());
    send_text(first.get(), request_for("/cb?state=S&access_token=A&refresh_token=R&expires_in=5&session_id=9"));
    send_text(second.get(), request_for("/cb?state=S&access_token=B&refresh_token=R&expires_in=5&session_id=9"));
    auto tokens = wait_for_callback(l.fd(), "S", std::chrono::steady_clock::now() + 10s, 10s);
    ASSERT_TRUE(tokens.has_value()) << tokens.error().message();
    EXPECT_EQ(tokens->access_token, "A");
    // The exact success answer arrives on the first client, and receive_all returning shows that
    // the server closed that connection.
    EXPECT_EQ(receive_all(first.get()), success_response());
}

// A request that fails a check ends the whole wait with that check's error, even though a valid
// request is queued right behind it.
TEST(BrowserLogin, FailedCheckClosesWithoutAnswerAndNeverReadsLaterRequests) {
    Listener l;
    util::UniqueFd icon = connect_to(l.port());
    util::UniqueFd good = connect_to(l.port());
    send_text(icon.get(), request_for("/favicon.ico"));
    send_text(good.get(), request_for("/cb?state=S&access_token=A&refresh_token=R&expires_in=5&session_id=9"));
    auto tokens = wait_for_callback(l.fd(), "S", std::chrono::steady_clock::now() + 10s, 10s);
    ASSERT_FALSE(tokens.has_value());
    EXPECT_EQ(tokens.error().message(), "No query parameters in callback");
    // The failing client receives no bytes at all, only the close.
    EXPECT_EQ(receive_all(icon.get()), "");
}

TEST(BrowserLogin, OnlyTheFirst4096BytesAreRead) {
    Listener l;
    util::UniqueFd c = connect_to(l.port());
    // No blank line within the limit: the reader stops at 4096 bytes anyway.
    send_text(c.get(), "GET /cb?state=S&access_token=A&refresh_token=R&expires_in=5&session_id=9 HTTP/1.1\r\n" +
                           std::string(8000, 'x'));
    auto tokens = wait_for_callback(l.fd(), "S", std::chrono::steady_clock::now() + 10s, 10s);
    // A request line inside the first 4096 bytes is enough, even though the head never ends.
    ASSERT_TRUE(tokens.has_value()) << tokens.error().message();
}

// The 300 ms deadline ends the wait, but the message reports the separate timeout argument of 1 s.
// A client that connects and stays silent must not hold the wait past the deadline.
TEST(BrowserLogin, TimesOut) {
    Listener l;
    util::UniqueFd silent = connect_to(l.port());  // connects, never sends
    auto tokens = wait_for_callback(l.fd(), "S", std::chrono::steady_clock::now() + 300ms, 1s);
    ASSERT_FALSE(tokens.has_value());
    EXPECT_EQ(tokens.error().message(), "Login timed out after 1 seconds");
}

TEST(BrowserLogin, OpenerRefusesOtherSchemes) {
    auto r = open_browser("file:///etc/passwd");
    ASSERT_FALSE(r.has_value());
}

TEST(BrowserLogin, WholeLoginWithoutOpenerStillWaitsAndTimesOut) {
    const char* old_path = std::getenv("PATH");
    const std::string saved = old_path ? old_path : "";
    ::setenv("PATH", "/nonexistent", 1);
    testing::internal::CaptureStderr();
    auto r = login_browser("https://s.example", std::nullopt, 1s);
    const std::string err = testing::internal::GetCapturedStderr();
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "Login timed out after 1 seconds");
    // Stderr must begin with both hint lines, the second giving the login address. The failure to
    // open is reported, but the login still waits for the callback and ends in the timeout error.
    EXPECT_EQ(err.find("Opening browser for login...\nIf the browser doesn't open, visit: "
                       "https://s.example/cli/auth?port="),
              0u);
    EXPECT_NE(err.find("\nFailed to open browser: "), std::string::npos);
    EXPECT_NE(err.find(". Please open the URL manually.\n"), std::string::npos);
}

}  // namespace
}  // namespace telmoro::auth
