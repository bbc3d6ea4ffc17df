/*
 * Runs a browser login: login_browser binds a listener on the loopback address with a
 * kernel-chosen port, builds a login address carrying that port and a random state, prints it and
 * tries to launch the browser. wait_for_callback then accepts one connection, reads its request
 * with read_request, turns the query into a map with parse_callback_request and validates it with
 * check_callback before answering with success_response. The accept, read and write steps all wait
 * through wait_ready against one shared deadline. percent_encode, percent_decode and parse_i64
 * serve both the outgoing address and the incoming query.
 */
#include "config/browser_login.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "util/os_error.hpp"
#include "util/process.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace telmoro::auth {
namespace {

using Clock = std::chrono::steady_clock;

// Caps both the bytes read from the callback request and the size of the stack chunk each recv
// fills.
constexpr std::size_t kRequestLimit = 4096;

// Value of one hex digit of either case, or -1 for any other character, so percent_decode can tell
// %4a from %zz.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits on Unicode whitespace, decoding one code point per step with util::decode_at, which
// advances i; at records where that code point began so a field ends just before it. Runs of
// whitespace yield no empty fields, e.g. "GET  /x" gives "GET" and "/x".
std::vector<std::string_view> split_whitespace(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    std::size_t start = std::string_view::npos;
    while (i < s.size()) {
        const std::size_t at = i;
        const char32_t cp = util::decode_at(s, i);
        if (util::is_unicode_whitespace(cp)) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

// Milliseconds left before `deadline` (0 when it has passed).
int remaining_ms(Clock::time_point deadline) {
    // The difference is truncated to whole milliseconds, and counts beyond int range are clamped
    // because poll takes an int timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(std::min<long long>(left.count(), std::numeric_limits<int>::max()));
}

// Waits for `events` on fd; false when the deadline passed first.
Result<bool> wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        // An EINTR restarts poll with a freshly computed timeout, so an interrupted wait does not
        // run past the deadline.
        const int r = ::poll(&p, 1, remaining_ms(deadline));
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(util::last_os_error());
        }
        // A zero return can come slightly early because remaining_ms rounds down, so the clock is
        // checked again and poll repeats with the rest of the time instead of reporting a timeout.
        if (r == 0) {
            if (Clock::now() >= deadline) return false;
            continue;
        }
        // Any returned event, including an error or hang-up, counts as ready; the caller's next
        // socket call then sees the condition.
        return true;
    }
}

Status set_nonblocking(int fd) {
    // Reads the current flags and adds O_NONBLOCK, so the other file status flags are kept.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return fail(util::last_os_error());
    return {};
}

// Message shared by every wait that runs out, e.g. a limit of 120 s gives "Login timed out after
// 120 seconds".
Error timed_out(std::chrono::seconds limit) {
    return Error(fmt::format("Login timed out after {} seconds", limit.count()));
}

// Reads until the end of the headers, the peer's end, or 4096 bytes.
Result<std::string> read_request(int fd, Clock::time_point deadline, std::chrono::seconds limit) {
    std::string buf;
    buf.reserve(kRequestLimit);
    // Stops at the blank line ending the headers; a body, if any, is not read.
    while (buf.size() < kRequestLimit && buf.find("\r\n\r\n") == std::string::npos) {
        auto ready = wait_ready(fd, POLLIN, deadline);
        if (!ready) return fail(ready.error());
        if (!*ready) return fail(timed_out(limit));
        char chunk[kRequestLimit];
        // Asks only for the space left under the limit, so buf never grows past 4096 bytes; e.g.
        // with 4000 bytes held, at most 96 more are read.
        const ssize_t n = ::recv(fd, chunk, kRequestLimit - buf.size(), 0);
        if (n < 0) {
            // Readiness from poll can still meet an empty nonblocking socket; these cases go back
            // to waiting.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return fail(util::last_os_error());
        }
        // The peer closed its side; whatever arrived so far is returned for parsing.
        if (n == 0) break;
        buf.append(chunk, static_cast<std::size_t>(n));
    }
    return buf;
}

Status write_all(int fd, std::string_view bytes, Clock::time_point deadline, std::chrono::seconds limit) {
    while (!bytes.empty()) {
        auto ready = wait_ready(fd, POLLOUT, deadline);
        if (!ready) return fail(ready.error());
        if (!*ready) return fail(timed_out(limit));
        // MSG_NOSIGNAL makes a write to a connection the browser already closed fail with an error
        // instead of raising SIGPIPE in this process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return fail(util::last_os_error());
        }
        // send may accept fewer bytes than offered; the rest goes out on the next pass.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

bool is_web_address(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

}  // namespace

std::string percent_encode(std::string_view text) {
    // Each byte outside A-Z, a-z, 0-9 and - . _ ~ becomes % with two hex digits, high nibble
    // first: a space gives %20, "/" gives %2F, and the UTF-8 bytes of é give %C3%A9.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A % needs two following characters to be decoded; "%4" at the end or "%zz" stays as
        // written.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // E.g. "%2F": hi is 2 and lo is 15, giving 47, the byte "/".
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    // Decoding can produce any byte, so the result is checked as a whole; "%FF" alone decodes to a
    // lone byte that is not UTF-8 and yields the empty string.
    if (!util::is_valid_utf8(out)) return {};
    return out;
}

Result<std::int64_t> parse_i64(std::string_view text) {
    if (text.empty()) return fail("cannot parse integer from empty string");
    bool negative = false;
    std::string_view digits = text;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return fail("invalid digit found in string");
    std::int64_t value = 0;
    // Every character is checked before any arithmetic, so "99999999999999999999x" reports an
    // invalid digit rather than an overflow.
    for (const char c : digits) {
        if (c < '0' || c > '9') return fail("invalid digit found in string");
    }
    for (const char c : digits) {
        const int d = c - '0';
        // A negative number is built by subtraction so the most negative value fits: "-12" goes
        // 0*10-1 = -1, then -1*10-2 = -12, and "-9223372036854775808" parses although its positive
        // counterpart would overflow.
        if (__builtin_mul_overflow(value, 10, &value) ||
            (negative ? __builtin_sub_overflow(value, d, &value) : __builtin_add_overflow(value, d, &value)))
            return fail(negative ? "number too small to fit in target type"
                                 : "number too large to fit in target type");
    }
    return value;
}

std::string make_state() {
    unsigned char bytes[8];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may return fewer bytes than asked; the loop keeps filling from where it
        // stopped until all 8 bytes are set.
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    std::string out;
    // Each of the 8 bytes becomes two lower-case hex digits, giving 16 characters that go into the
    // URL unencoded.
    for (const unsigned char b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

std::string login_url(std::string_view server_url, std::uint16_t port, std::string_view state,
                      std::optional<std::string_view> label) {
    // Only the label is percent-encoded: server_url is inserted as given and state is already hex,
    // so the label "my laptop" becomes label=my%20laptop.
    std::string url = fmt::format("{}/cli/auth?port={}&state={}", server_url, port, state);
    if (label) url += "&label=" + percent_encode(*label);
    return url;
}

Result<CallbackParams> parse_callback_request(std::string_view request) {
    const std::string text = util::lossy_utf8(request);
    // Only the request line is examined; a trailing \r is removed and the target is its second
    // word, e.g. "/callback?state=ab" from "GET /callback?state=ab HTTP/1.1".
    std::string_view line = std::string_view(text).substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto items = split_whitespace(line);
    if (items.size() < 2) return fail("Invalid HTTP request");
    const std::string_view target = items[1];

    const std::size_t q = target.find('?');
    if (q == std::string_view::npos) return fail("No query parameters in callback");
    std::string_view query = target.substr(q + 1);
    // Anything after a second ? is dropped from the query.
    query = query.substr(0, query.find('?'));

    CallbackParams params;
    std::size_t start = 0;
    for (;;) {
        const std::size_t amp = query.find('&', start);
        const std::string_view piece =
            query.substr(start, amp == std::string_view::npos ? amp : amp - start);
        // A piece splits at its first =; the key stays encoded and the value is decoded. A key
        // with no = maps to the empty string, an empty piece (as in "a=1&&b=2") adds the empty
        // key, and a repeated key keeps its last value.
        const std::size_t eq = piece.find('=');
        const std::string key(piece.substr(0, eq));
        params[key] = eq == std::string_view::npos ? std::string() : percent_decode(piece.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return params;
}

Result<CallbackTokens> check_callback(const CallbackParams& params, std::string_view expected_state) {
    // Lookups return a pointer into params, so nothing is copied until the tokens are built.
    const auto get = [&](const char* key) -> const std::string* {
        const auto it = params.find(key);
        return it == params.end() ? nullptr : &it->second;
    };
    // The state is checked before any token key is looked at, so a request with a missing or
    // different state fails here whatever else it carries.
    const std::string* state = get("state");
    if (!state) return fail("Missing state parameter");
    if (*state != expected_state) return fail("State mismatch: possible CSRF attack");
    const std::string* access = get("access_token");
    if (!access) return fail("Missing access_token");
    const std::string* refresh = get("refresh_token");
    if (!refresh) return fail("Missing refresh_token");
    const std::string* expires = get("expires_in");
    if (!expires) return fail("Missing expires_in");
    // expires_in and session_id must be decimal integers; parse_i64's message is passed through
    // unchanged, e.g. "invalid digit found in string" for "3600s".
    auto expires_in = parse_i64(*expires);
    if (!expires_in) return fail(expires_in.error());
    const std::string* session = get("session_id");
    if (!session) return fail("Missing session_id");
    auto session_id = parse_i64(*session);
    if (!session_id) return fail(session_id.error());

    CallbackTokens tokens{*access, *refresh, *expires_in, *session_id, std::nullopt, std::nullopt};
    if (const std::string* g = get("grpc_url")) tokens.grpc_url = *g;
    if (const std::string* w = get("web_url")) tokens.web_url = *w;
    return tokens;
}

// Returns a view of a static constant, so the view stays valid for the whole run of the program.
std::string_view success_page() {
    // Self-contained: no script, no remote font or image.
    static constexpr std::string_view kPage = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Login Successful — Telmoro</title>
<style>
*{margin:0;padding:0;box-sizing:border-box}
html,body{height:100%;background:#1a1b26;color:#c0caf5}
body{font-family:"JetBrains Mono",ui-monospace,SFMono-Regular,Menlo,Monaco,monospace;display:flex;align-items:center;justify-content:center;min-height:100vh;padding:1rem}
.card{background:#1f2335;border:1px solid #2f3549;border-radius:0.5rem;padding:2.5rem 2rem;max-width:28rem;width:100%;text-align:center}
.logo{width:4rem;height:4rem;margin:0 auto 1.5rem;display:block}
.badge{width:3rem;height:3rem;margin:0 auto 1.25rem;border-radius:50%;background:rgba(158,206,106,0.12);border:1px solid rgba(158,206,106,0.35);display:flex;align-items:center;justify-content:center}
.badge svg{width:1.5rem;height:1.5rem}
h1{font-size:1.125rem;font-weight:700;color:#9ece6a;margin-bottom:0.75rem}
p{font-size:0.875rem;color:#a9b1d6;line-height:1.6}
.hint{font-size:0.75rem;color:#565f89;margin-top:1.5rem}
</style>
</head>
<body>
<div class="card">
<svg class="logo" viewBox="0 0 512 512" xmlns="http://www.w3.org/2000/svg" aria-hidden="true">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#7aa2f7"/><stop offset="1" stop-color="#bb9af7"/></linearGradient></defs>
<circle cx="256" cy="256" r="248" fill="#1a1b26" stroke="#2f3549" stroke-width="4"/>
<circle cx="256" cy="256" r="220" fill="none" stroke="#2f3549" stroke-width="2"/>
<path d="M100 256 Q256 140 412 256 Q256 372 100 256 Z" fill="none" stroke="url(#g)" stroke-width="12"/>
<circle cx="256" cy="256" r="60" fill="none" stroke="url(#g)" stroke-width="10"/>
<circle cx="256" cy="256" r="28" fill="url(#g)" opacity="0.9"/>
<circle cx="244" cy="244" r="8" fill="#c0caf5" opacity="0.7"/>
</svg>
<div class="badge"><svg viewBox="0 0 24 24" fill="none" stroke="#9ece6a" stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><polyline points="20 6 9 17 4 12"/></svg></div>
<h1>Login Successful</h1>
<p>You can close this tab and return to your terminal.</p>
<p class="hint">telmoro</p>
</div>
</body>
</html>
)html";
    return kPage;
}

std::string success_response() {
    const std::string_view page = success_page();
    // Content-Length counts the page's bytes, not characters, which matches what is sent even
    // though the title's dash takes several UTF-8 bytes; Connection: close tells the browser no
    // further request is served on this socket.
    return fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        page.size(), page);
}

Result<CallbackTokens> wait_for_callback(int listener, std::string_view expected_state,
                                         Clock::time_point deadline, std::chrono::seconds limit) {
    // The listener is made nonblocking so that an accept after a readiness report whose client has
    // already gone returns EAGAIN instead of blocking past the deadline.
    TELMORO_TRY(set_nonblocking(listener));
    util::UniqueFd conn;
    while (!conn.valid()) {
        auto ready = wait_ready(listener, POLLIN, deadline);
        if (!ready) return fail(ready.error());
        if (!*ready) return fail(timed_out(limit));
        // The accepted socket is nonblocking as well, since read_request and write_all wait with
        // poll and treat EAGAIN as a retry.
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // ECONNABORTED means a client dropped before it was accepted; waiting continues for
            // another one.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
                continue;
            return fail(util::last_os_error());
        }
        conn = util::UniqueFd(fd);
    }

    // Only this first accepted connection is read; if its request fails parsing or the checks, the
    // login fails rather than waiting for another connection.
    auto request = read_request(conn.get(), deadline, limit);
    if (!request) return fail(request.error());
    auto params = parse_callback_request(*request);
    if (!params) return fail(params.error());
    auto tokens = check_callback(*params, expected_state);
    if (!tokens) return tokens;  // closed without an answer

    TELMORO_TRY(write_all(conn.get(), success_response(), deadline, limit));
    // Shutting down the write side marks the end of the answer; ENOTCONN is tolerated because the
    // browser may already have disconnected.
    if (::shutdown(conn.get(), SHUT_WR) != 0 && errno != ENOTCONN) return fail(util::last_os_error());
    return tokens;
}

Status open_browser(std::string_view url) {
    // The scheme test comes before any process is started, so addresses such as file: ones never
    // reach the launcher.
    if (!is_web_address(url)) return fail("the address does not begin with http:// or https://");
#ifdef __APPLE__
    const std::string launcher = "/usr/bin/open";
#else
    const std::string launcher = "xdg-open";
#endif
    util::ProcessOptions options;
    options.capture = false;  // a browser keeping a captured pipe open would hold us here
    auto run = util::run_process({launcher, std::string(url)}, options);
    if (!run) return fail(run.error());
    // A launcher that runs but exits non-zero is reported with its exit status.
    if (!run->success()) return fail(fmt::format("Launcher {} failed with exit status {}", launcher, run->exit_code));
    return {};
}

Result<LoginResult> login_browser(std::string_view server_url, std::optional<std::string_view> label,
                                  std::chrono::seconds limit) {
    // The listener is bound to the loopback address with port 0, so the kernel picks a free port
    // reachable only from this machine; getsockname then reads back that port for the login URL.
    const int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (raw < 0) return fail(util::last_os_error());
    const util::UniqueFd listener(raw);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener.get(), 16) != 0)
        return fail(util::last_os_error());
    socklen_t len = sizeof addr;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return fail(util::last_os_error());
    const std::uint16_t port = ntohs(addr.sin_port);

    const std::string state = make_state();
    const std::string url = login_url(server_url, port, state, label);
    // The address is printed before the launch so the user can open it by hand; a failed launch is
    // only reported, and the wait still happens.
    std::fputs("Opening browser for login...\n", stderr);
    std::fprintf(stderr, "If the browser doesn't open, visit: %s\n", url.c_str());
    std::fflush(stderr);
    if (auto opened = open_browser(url); !opened) {
        std::fprintf(stderr, "Failed to open browser: %s. Please open the URL manually.\n",
                     opened.error().message().c_str());
        std::fflush(stderr);
    }

    // The deadline starts after open_browser returns, so the time the launcher takes is not
    // counted against limit.
    auto tokens = wait_for_callback(listener.get(), state, Clock::now() + limit, limit);
    if (!tokens) return fail(tokens.error());

    LoginResult result;
    // expires_in is a relative value from the callback; expiry_from_now turns it into the stored
    // expiry.
    result.credentials = {tokens->access_token, tokens->refresh_token, expiry_from_now(tokens->expires_in),
                          tokens->session_id};
    result.grpc_url = tokens->grpc_url;
    result.web_url = tokens->web_url;
    return result;
}

}  // namespace telmoro::auth
