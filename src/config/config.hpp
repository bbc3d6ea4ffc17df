// The per-user configuration directory and config.toml (MultiConfig).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/error.hpp"

namespace telmoro::config {

struct ServerEntry {
    std::string server_url;
    std::string grpc_url;  // empty until known
    std::string web_url;   // empty until set
    ServerEntry clone() const { return *this; }
    friend bool operator==(const ServerEntry&, const ServerEntry&) = default;
};

struct MultiConfig {
    std::uint32_t version = 2;
    std::string active;
    std::map<std::string, ServerEntry> servers;  // ascending byte order of alias

    // "Active server '{}' not found in config"
    Result<std::pair<std::string, ServerEntry>> active_server() const;
    // "Server '{}' not found"; moves `active` along.
    Status rename_server(const std::string& old_alias, const std::string& new_alias);
    ServerEntry* get_server_mut(const std::string& alias);
    std::vector<std::string> aliases() const;
    friend bool operator==(const MultiConfig&, const MultiConfig&) = default;
};

struct LegacyConfig {
    std::string server_url;
    std::string grpc_url;
    std::string web_url;
    // The file's integer `version`, when it has one (a damaged v2 file reads
    // as v1 and must not be migrated over).
    std::optional<std::int64_t> version;
};

struct ConfigNotFound {};
// V1 (LegacyConfig), V2 (MultiConfig) or NotFound.
using ConfigVersion = std::variant<LegacyConfig, MultiConfig, ConfigNotFound>;

// "<home>/Library/Application Support/telmoro", created on every call.
Result<std::filesystem::path> config_dir();
Result<std::filesystem::path> config_path();

Result<ConfigVersion> load_config_lenient();
Result<MultiConfig> load_config();
Status save_config(const MultiConfig& config);
// The exact text save_config writes.
std::string render_config(const MultiConfig& config);

Status set_file_permissions(const std::filesystem::path& path);
std::string default_server_url();
std::string derive_alias(std::string_view server_url);

}  // namespace telmoro::config
