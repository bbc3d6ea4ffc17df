// Browser login: a one-shot callback listener on 127.0.0.1 that receives the tokens.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "config/login.hpp"
#include "util/error.hpp"

namespace telmoro::auth {

inline constexpr std::chrono::seconds kBrowserLoginLimit{120};

struct CallbackTokens {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_in = 0;
    std::int64_t session_id = 0;
    std::optional<std::string> grpc_url;  // present when the key is, even empty
    std::optional<std::string> web_url;
    friend bool operator==(const CallbackTokens&, const CallbackTokens&) = default;
};

using CallbackParams = std::map<std::string, std::string>;

// Unreserved bytes kept, every other byte as %XX (upper-case hex).
std::string percent_encode(std::string_view text);
// %XX decoded, a stray "%" kept, "+" kept; the empty text when the result is
// not UTF-8.
std::string percent_decode(std::string_view text);
// A decimal 64-bit signed integer with an optional sign, or the reader's
// message ("cannot parse integer from empty string", …).
Result<std::int64_t> parse_i64(std::string_view text);

// 16 lower-case hex digits from the system's secure random source.
std::string make_state();
// "{server}/cli/auth?port={}&state={}" and "&label={}" when labelled.
std::string login_url(std::string_view server_url, std::uint16_t port, std::string_view state,
                      std::optional<std::string_view> label);

// The query of the request's target, as a map (last key wins).
Result<CallbackParams> parse_callback_request(std::string_view request);
// The checks in order: state present and equal, then the token keys.
Result<CallbackTokens> check_callback(const CallbackParams& params, std::string_view expected_state);

// The HTML page and the whole HTTP answer carrying it.
std::string_view success_page();
std::string success_response();

// Accepts one connection on `listener`, reads at most 4096 bytes of its
// request, checks it and answers a valid one; everything before `deadline`,
// else "Login timed out after {limit} seconds".
Result<CallbackTokens> wait_for_callback(int listener, std::string_view expected_state,
                                         std::chrono::steady_clock::time_point deadline,
                                         std::chrono::seconds limit);

// Opens `url` in the user's browser (argv only, standard streams on the null
// device, waited for). Refuses anything but http:// and https:// addresses.
Status open_browser(std::string_view url);

Result<LoginResult> login_browser(std::string_view server_url, std::optional<std::string_view> label,
                                  std::chrono::seconds limit = kBrowserLoginLimit);

}  // namespace telmoro::auth
