/*
 * Finds the configuration directory under the user's home and reads, classifies and writes
 * config.toml. load_config_lenient tells apart a missing file, a multi-server file read by read_v2
 * with version 2 or higher, a flat legacy file read by read_v1, and anything else, which gets
 * kUnparsable; load_config accepts only the multi-server form or a missing file. render_config
 * writes the TOML text by hand with quoted strings and keys, and save_config stores it with mode
 * 0600. MultiConfig's methods look up, rename and list servers by alias, keeping active in step on
 * a rename.
 */
#include "config/config.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"

namespace telmoro::config {
namespace {

constexpr std::string_view kUnparsable =
    "Could not parse config.toml \u2014 run 'telmoro migrate config' or delete the file to start "
    "fresh.";

std::optional<std::filesystem::path> home_dir() {
    // HOME wins when set and non-empty; otherwise the password database is asked. sysconf may give
    // -1, in which case a 16384-byte buffer is used, and the buffer doubles each time getpwuid_r
    // reports ERANGE.
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd pw{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE)
        buf.resize(buf.size() * 2);
    if (!found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

// Bare TOML keys allow only ASCII letters, digits, _ and -; an empty key must be quoted.
bool is_bare_key(std::string_view key) {
    if (key.empty()) return false;
    for (const char c : key) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// A TOML basic string; characters TOML forbids raw are escaped.
void append_toml_string(std::string& out, std::string_view value) {
    out += '"';
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
                else
                    out += ch;
        }
    }
    out += '"';
}

void append_toml_key(std::string& out, std::string_view key) {
    // A key such as "my server" is written in quotes, while "prod-1" stays bare.
    if (is_bare_key(key))
        out += key;
    else
        append_toml_string(out, key);
}

// nullopt when absent; an error marker when present with another type.
struct StringField {
    // ok is false only when the key exists with a non-string value; value is empty when the key is
    // absent.
    bool ok = true;
    std::optional<std::string> value;
};

StringField read_string(const toml::table& table, std::string_view key) {
    const toml::node* node = table.get(key);
    if (!node) return {};
    if (const auto* s = node->as_string()) return {true, s->get()};
    return {false, std::nullopt};
}

std::optional<MultiConfig> read_v2(const toml::table& root) {
    const toml::node* version = root.get("version");
    // A missing, non-integer or out-of-range version, e.g. -1 or 2^32, makes the file not
    // multi-server, and the caller then tries read_v1.
    if (!version || !version->is_integer()) return std::nullopt;
    const std::int64_t v = version->as_integer()->get();
    if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

    const StringField active = read_string(root, "active");
    if (!active.ok || !active.value) return std::nullopt;

    const toml::node* servers = root.get("servers");
    if (!servers || !servers->is_table()) return std::nullopt;

    MultiConfig config;
    config.version = static_cast<std::uint32_t>(v);
    config.active = *active.value;
    // Every entry must be a table with a string server_url; grpc_url and web_url may be absent and
    // then become empty, but a wrong type in any of the three rejects the whole file.
    for (const auto& [key, node] : *servers->as_table()) {
        const toml::table* entry = node.as_table();
        if (!entry) return std::nullopt;
        const StringField server_url = read_string(*entry, "server_url");
        const StringField grpc_url = read_string(*entry, "grpc_url");
        const StringField web_url = read_string(*entry, "web_url");
        if (!server_url.ok || !server_url.value || !grpc_url.ok || !web_url.ok)
            return std::nullopt;
        config.servers[std::string(key.str())] = ServerEntry{
            *server_url.value, grpc_url.value.value_or(""), web_url.value.value_or("")};
    }
    return config;
}

std::optional<LegacyConfig> read_v1(const toml::table& root) {
    const StringField server_url = read_string(root, "server_url");
    const StringField grpc_url = read_string(root, "grpc_url");
    const StringField web_url = read_string(root, "web_url");
    if (!server_url.ok || !grpc_url.ok || !web_url.ok) return std::nullopt;
    // All three keys are optional, so a table with none of them still reads as legacy with the
    // default server URL.
    LegacyConfig legacy{server_url.value.value_or(default_server_url()), grpc_url.value.value_or(""),
                        web_url.value.value_or(""), std::nullopt};
    // version is recorded only when it is an integer; another type leaves it unset rather than
    // failing.
    if (const toml::node* v = root.get("version"); v && v->is_integer()) legacy.version = v->as_integer()->get();
    return legacy;
}

std::optional<toml::table> parse_toml(std::string_view text) {
    // toml::parse reports malformed text by throwing parse_error; it becomes nullopt so the caller
    // falls through to kUnparsable.
    try {
        return toml::parse(text);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

}  // namespace

Result<std::filesystem::path> config_dir() {
    const auto home = home_dir();
    if (!home) return fail("Could not determine config directory");
    std::filesystem::path dir = *home / "Library" / "Application Support" / "telmoro";
    std::error_code ec;
    // The directory is created on every call, so callers can write into the returned path at once;
    // an existing directory is not an error.
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(util::os_error(ec.value()));
    return dir;
}

Result<std::filesystem::path> config_path() {
    auto dir = config_dir();
    if (!dir) return fail(dir.error());
    return *dir / "config.toml";
}

Result<ConfigVersion> load_config_lenient() {
    auto path = config_path();
    if (!path) return fail(path.error());

    struct stat st {};
    // stat separates a missing file, reported as ConfigNotFound, from other failures such as
    // permission errors, which are returned.
    if (::stat(path->c_str(), &st) != 0) {
        if (errno == ENOENT) return ConfigVersion{ConfigNotFound{}};
        return fail(util::last_os_error());
    }
    auto text = util::read_file(*path);
    if (!text) return fail(text.error());
    // Text that is not UTF-8 is refused before TOML parsing.
    if (!util::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");

    if (const auto doc = parse_toml(*text)) {
        if (auto v2 = read_v2(*doc); v2 && v2->version >= 2) return ConfigVersion{std::move(*v2)};
        // Files that fail read_v2 or have a version below 2 fall back here; since read_v1 requires
        // no key, even an empty file is classified as legacy.
        if (auto v1 = read_v1(*doc)) return ConfigVersion{std::move(*v1)};
    }
    return fail(std::string(kUnparsable));
}

Result<MultiConfig> load_config() {
    auto loaded = load_config_lenient();
    if (!loaded) return fail(loaded.error());
    if (auto* v2 = std::get_if<MultiConfig>(&*loaded)) return std::move(*v2);
    if (std::holds_alternative<LegacyConfig>(*loaded))
        return fail("Config format outdated (v1). Run 'telmoro migrate config' to upgrade.");
    // Only ConfigNotFound is left at this point, and it yields a default MultiConfig.
    return MultiConfig{};
}

std::string render_config(const MultiConfig& config) {
    std::string out = fmt::format("version = {}\n", config.version);
    out += "active = ";
    append_toml_string(out, config.active);
    out += '\n';
    // With no servers an empty [servers] table is still written, because read_v2 needs a servers
    // table to read the file back.
    if (config.servers.empty()) {
        out += "\n[servers]\n";
        return out;
    }
    // Each alias gets its own [servers.<alias>] table, and all three URL keys are always written,
    // empty ones as "".
    for (const auto& [alias, entry] : config.servers) {
        out += "\n[servers.";
        append_toml_key(out, alias);
        out += "]\nserver_url = ";
        append_toml_string(out, entry.server_url);
        out += "\ngrpc_url = ";
        append_toml_string(out, entry.grpc_url);
        out += "\nweb_url = ";
        append_toml_string(out, entry.web_url);
        out += '\n';
    }
    return out;
}

Status save_config(const MultiConfig& config) {
    auto path = config_path();
    if (!path) return fail(path.error());
    // The temporary file is 0600 from its creation, so the rename installs
    // the final mode with the bytes: no moment with wider permissions.
    return util::write_file_atomic(*path, render_config(config), 0600);
}

Status set_file_permissions(const std::filesystem::path& path) {
    // Sets owner read and write only; the new mode replaces whatever was there.
    if (::chmod(path.c_str(), 0600) != 0) return fail(util::last_os_error());
    return {};
}

std::string default_server_url() { return "https://telmoro.dev"; }

std::string derive_alias(std::string_view url) {
    std::string_view s = url;
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    while (s.starts_with("https://")) s.remove_prefix(8);
    while (s.starts_with("http://")) s.remove_prefix(7);
    s = s.substr(0, s.find('/'));
    s = s.substr(0, s.find(':'));

    // An empty host still yields one empty label, so the result is then the empty string.
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        labels.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (labels.size() >= 2) return std::string(labels[labels.size() - 2]);
    return std::string(s);
}

Result<std::pair<std::string, ServerEntry>> MultiConfig::active_server() const {
    // Fails when active names no entry, as with an empty server map; on success the alias and the
    // entry are returned as copies.
    const auto it = servers.find(active);
    if (it == servers.end()) return fail(fmt::format("Active server '{}' not found in config", active));
    return std::pair{it->first, it->second};
}

Status MultiConfig::rename_server(const std::string& old_alias, const std::string& new_alias) {
    const auto it = servers.find(old_alias);
    if (it == servers.end()) return fail(fmt::format("Server '{}' not found", old_alias));
    // Renaming to the same alias succeeds without change, but only after the alias has been found.
    if (old_alias == new_alias) return {};
    ServerEntry entry = std::move(it->second);
    servers.erase(it);
    // An entry already stored under new_alias is overwritten.
    servers[new_alias] = std::move(entry);
    // active follows the rename so active_server keeps finding the entry.
    if (active == old_alias) active = new_alias;
    return {};
}

ServerEntry* MultiConfig::get_server_mut(const std::string& alias) {
    const auto it = servers.find(alias);
    // nullptr when the alias is absent; otherwise the entry can be edited in place.
    return it == servers.end() ? nullptr : &it->second;
}

std::vector<std::string> MultiConfig::aliases() const {
    std::vector<std::string> out;
    out.reserve(servers.size());
    // Aliases come out in the map's iteration order.
    for (const auto& [alias, entry] : servers) out.push_back(alias);
    return out;
}

}  // namespace telmoro::config
