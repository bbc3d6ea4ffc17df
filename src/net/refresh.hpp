// Renewal of a server's tokens before they run out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "config/credentials.hpp"
#include "util/error.hpp"

namespace telmoro::refresh {

// Tokens with this many seconds or fewer left are renewed first.
inline constexpr std::int64_t kRefreshMarginSeconds = 60;

// True when `expires_at` is not more than the margin after `now`.
bool tokens_due(const config::Credentials& creds, std::int64_t now);

// The stored credentials of `alias` when they are not due; otherwise renewed
// (under an exclusive lock on <alias>.credentials.lock, so two processes never
// spend the same refresh token) and saved.
Result<config::Credentials> refresh_if_needed(std::string_view alias);

// Calls Refresh over a separate connection to the entry's gRPC address
// (discovered and saved first when the entry has none) and saves the reply.
Result<config::Credentials> refresh_tokens(std::string_view alias, const config::ServerEntry& entry,
                                           const config::Credentials& creds);

// The error for a refused Refresh, from the failed call's text.
Error refresh_failure(std::string_view alias, std::string_view call_error);

}  // namespace telmoro::refresh
