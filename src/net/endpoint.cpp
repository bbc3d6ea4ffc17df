/*
 * Turns a user-written gRPC address into an Endpoint. It checks every character against the URI
 * set, requires a scheme, cuts out the authority and splits host from port, handling bracketed
 * IPv6 literals separately, then fills in the default port. Failures come back as plain parser
 * texts, or as "transport error" with a cause when the text parses but names nothing to dial. The
 * dial target is rebuilt from host and port, so a user-info prefix never reaches it.
 */
#include "net/endpoint.hpp"

#include <cctype>
#include <charconv>

namespace telmoro::rpc {
namespace {

// RFC 3986 characters that may appear anywhere in a URI.
bool is_uri_char(unsigned char c) {
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    // Space, double quote, angle brackets, backslash, caret, backtick, braces, '|' and every byte
    // above 127 reach the default and fail the whole address; '%' is accepted but no escape is
    // decoded.
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case ':':
        case '/':
        case '?':
        case '#':
        case '[':
        case ']':
        case '@':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case '%':
            return true;
        default:
            return false;
    }
}

// A letter first, then letters, digits, '+', '-' or '.'; "1http" and "" both fail.
bool is_scheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

Error transport_error(std::string cause) {
    return Error("transport error").add_cause(std::move(cause));
}

}  // namespace

Result<Endpoint> parse_endpoint(std::string_view url) {
    if (url.empty()) return fail("empty string");
    for (char c : url) {
        if (!is_uri_char(static_cast<unsigned char>(c))) return fail("invalid uri character");
    }
    Endpoint ep;
    ep.tls = url.starts_with("https://");

    const auto sep = url.find("://");
    if (sep == std::string_view::npos) {
        // "host:port" parses as a bare authority, which cannot be dialled.
        if (url.find('/') != std::string_view::npos) return fail("invalid format");
        return fail(transport_error("invalid URI: missing scheme"));
    }
    const std::string_view scheme = url.substr(0, sep);
    if (!is_scheme(scheme)) return fail("invalid format");
    std::string_view rest = url.substr(sep + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    std::string_view host;
    std::string_view port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        // An unclosed '[' fails. For "[::1]:50051" the host is "::1" and the port "50051";
        // anything after ']' other than a colon-led port fails.
        if (close == std::string_view::npos) return fail("invalid format");
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return fail("invalid format");
            port = after.substr(1);
        }
    } else {
        // Stray brackets fail, and so does a second colon: "a:b:1" leaves host "a:b". With no
        // colon, rfind gives npos and substr takes the whole authority as host.
        if (authority.find('[') != std::string_view::npos ||
            authority.find(']') != std::string_view::npos)
            return fail("invalid format");
        const auto colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) return fail("invalid format");
    }
    if (host.empty()) return fail(transport_error("invalid URI: no host"));

    unsigned port_number = ep.tls ? 443 : 80;
    // An empty port after a colon ("h:") keeps the default. Otherwise from_chars rejects a sign,
    // out-of-range values and non-digits, and the end check rejects trailing text such as "80x".
    if (!port.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc{} || end != port.data() + port.size() || value > 65535)
            return fail("invalid port");
        port_number = value;
    }
    ep.host = std::string(host);
    ep.port = port_number;
    // A colon can survive in the host only from a bracketed literal, so it is bracketed again:
    // host "::1" with port 443 gives "[::1]:443".
    const bool v6 = ep.host.find(':') != std::string::npos;
    ep.target = (v6 ? "[" + ep.host + "]" : ep.host) + ":" + std::to_string(port_number);
    return ep;
}

}  // namespace telmoro::rpc
