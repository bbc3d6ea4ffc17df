// Per-server tokens in <alias>.credentials.json beside config.toml.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace telmoro::config {

struct Credentials {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_at = 0;  // Unix seconds, UTC
    std::int64_t session_id = 0;
    friend bool operator==(const Credentials&, const Credentials&) = default;
};

// An alias names a file in the configuration directory, so one with "/" or a
// NUL byte could reach outside it.
bool is_valid_alias(std::string_view alias);
// "Invalid server alias '{}'." for an alias that is_valid_alias refuses.
Status check_alias(std::string_view alias);

// config_dir() / "<alias>.credentials.json"; fails for an invalid alias.
Result<std::filesystem::path> credentials_path_for(std::string_view alias);

// config_dir() / "<alias>.credentials.lock", the file a token refresh locks;
// it goes wherever the credential file goes.
Result<std::filesystem::path> credentials_lock_path_for(std::string_view alias);

// None when there is no file (always for an invalid alias).
Result<std::optional<Credentials>> load_credentials(std::string_view alias);
// Written atomically with mode 0600.
Status save_credentials(std::string_view alias, const Credentials& creds);
// Removes the credential file and its lock file; a missing file (or an
// invalid alias, which can have none) is success.
Status clear_credentials(std::string_view alias);
// Moves the credential file and its lock file to the new alias's names;
// missing files are success.
Status rename_credentials_file(std::string_view old_alias, std::string_view new_alias);
// "No active server configured…" for the empty alias, "Not logged in…" when
// there is no file.
Result<Credentials> require_credentials(std::string_view alias);

// The exact file text: two-space pretty JSON, no final line break.
std::string render_credentials(const Credentials& creds);
// Errors say what is wrong and where, never quoting the text (it holds tokens).
Result<Credentials> parse_credentials_json(std::string_view text);
// The legacy credentials.toml: the same four keys at the top level.
Result<Credentials> parse_credentials_toml(std::string_view text);

}  // namespace telmoro::config
