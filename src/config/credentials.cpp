/*
 * Reads, writes, moves and removes the per-alias credential files in the configuration directory,
 * and parses their text into Credentials. Every path comes from credentials_path_for or
 * credentials_lock_path_for; both refuse an alias with "/" or NUL before asking config_dir.
 * Renaming and clearing handle the credential file first and the lock file second. Parsing checks
 * UTF-8, lets nlohmann::json judge the syntax, then checks that the four keys exist and have the
 * right types. For a type error, a small hand scanner finds the member again, so the message can
 * give a line and column without quoting any token.
 */
#include "config/credentials.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"

namespace telmoro::config {
namespace {

using nlohmann::json;

// The members every credential file must hold. parse_credentials_json reports the first missing
// one in this order.
constexpr const char* kKeys[] = {"access_token", "refresh_token", "expires_at", "session_id"};

struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
};

Position position_of(std::string_view text, std::size_t offset) {
    Position p;
    offset = std::min(offset, text.size());
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++p.line;
            p.column = 1;
        } else {
            ++p.column;
        }
    }
    return p;
}

std::string at(std::string_view text, std::size_t offset) {
    const Position p = position_of(text, offset);
    return fmt::format(" at line {} column {}", p.line, p.column);
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_ws(std::string_view t, std::size_t i) {
    while (i < t.size() && is_ws(t[i])) ++i;
    return i;
}

// Index just past the string literal that starts at t[i] == '"'.
std::size_t skip_string(std::string_view t, std::size_t i) {
    // A backslash skips the byte after it, so an escaped quote does not end the literal. An
    // unterminated literal runs to the end of the text.
    for (++i; i < t.size(); ++i) {
        if (t[i] == '\\')
            ++i;
        else if (t[i] == '"')
            return i + 1;
    }
    return t.size();
}

// Covers three kinds of value: a string; an object or array, whose nesting is counted and whose
// strings are skipped so brackets inside them don't count; or a bare scalar, which ends at a
// comma, a closing bracket or whitespace.
std::size_t skip_value(std::string_view t, std::size_t i) {
    if (i >= t.size()) return i;
    if (t[i] == '"') return skip_string(t, i);
    if (t[i] == '{' || t[i] == '[') {
        int depth = 0;
        while (i < t.size()) {
            const char c = t[i];
            if (c == '"') {
                i = skip_string(t, i);
                continue;
            }
            // depth starts at 0, so the value's own opening bracket raises it to 1 on the first
            // pass, and its matching closer brings it back to 0.
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') {
                if (--depth == 0) return i + 1;
            }
            ++i;
        }
        return i;
    }
    while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && !is_ws(t[i])) ++i;
    return i;
}

// Offsets of the top-level members' values (last occurrence wins, as in the
// parser), found again in text already known to be a valid JSON object.
// Used only to say where a bad value stands.
std::map<std::string, std::size_t> member_offsets(std::string_view t) {
    std::map<std::string, std::size_t> out;
    std::size_t i = skip_ws(t, 0);
    if (i >= t.size() || t[i] != '{') return out;
    ++i;
    // Each pass reads one "key": value pair. Any unexpected byte ends the scan with what was found
    // so far, so a later key simply gets no offset.
    for (;;) {
        i = skip_ws(t, i);
        if (i >= t.size() || t[i] != '"') return out;
        const std::size_t key_end = skip_string(t, i);
        std::string key;
        try {
            key = json::parse(t.substr(i, key_end - i)).get<std::string>();
        } catch (const json::exception&) {
            return out;
        }
        i = skip_ws(t, key_end);
        if (i >= t.size() || t[i] != ':') return out;
        i = skip_ws(t, i + 1);
        // Assigning rather than inserting lets a repeated key keep its last offset.
        out[key] = i;
        i = skip_ws(t, skip_value(t, i));
        if (i >= t.size() || t[i] != ',') return out;
        ++i;
    }
}

// Gives 0 for empty or all-whitespace text, where there is no last byte to point at.
std::size_t last_non_ws(std::string_view t) {
    std::size_t i = t.size();
    while (i > 0 && is_ws(t[i - 1])) --i;
    return i > 0 ? i - 1 : 0;
}

}  // namespace

// The empty alias passes this check.
bool is_valid_alias(std::string_view alias) {
    return alias.find('/') == std::string_view::npos && alias.find('\0') == std::string_view::npos;
}

Status check_alias(std::string_view alias) {
    if (!is_valid_alias(alias)) return fail(fmt::format("Invalid server alias '{}'.", alias));
    return {};
}

Result<std::filesystem::path> credentials_path_for(std::string_view alias) {
    TELMORO_TRY(check_alias(alias));
    auto dir = config_dir();
    if (!dir) return fail(dir.error());
    return *dir / fmt::format("{}.credentials.json", alias);
}

Result<std::filesystem::path> credentials_lock_path_for(std::string_view alias) {
    TELMORO_TRY(check_alias(alias));
    auto dir = config_dir();
    if (!dir) return fail(dir.error());
    return *dir / fmt::format("{}.credentials.lock", alias);
}

// An invalid new alias fails at its path lookup, before anything is moved. If the lock file's
// rename fails, the credential file has already moved.
Status rename_credentials_file(std::string_view old_alias, std::string_view new_alias) {
    // An alias stored with a path character has no file to move.
    if (!is_valid_alias(old_alias)) return {};
    for (auto path_for : {credentials_path_for, credentials_lock_path_for}) {
        auto from = path_for(old_alias);
        if (!from) return fail(from.error());
        auto to = path_for(new_alias);
        if (!to) return fail(to.error());
        // POSIX rename replaces any file already at the new name. ENOENT means nothing exists
        // under the old name, which counts as success.
        if (::rename(from->c_str(), to->c_str()) != 0 && errno != ENOENT)
            return fail(util::last_os_error());
    }
    return {};
}

std::string render_credentials(const Credentials& creds) {
    // ordered_json keeps insertion order, so the file lists the fields in kKeys order. The replace
    // handler turns invalid UTF-8 in a token into U+FFFD instead of throwing.
    nlohmann::ordered_json j;
    j["access_token"] = creds.access_token;
    j["refresh_token"] = creds.refresh_token;
    j["expires_at"] = creds.expires_at;
    j["session_id"] = creds.session_id;
    return j.dump(2, ' ', false, json::error_handler_t::replace);
}

Result<Credentials> parse_credentials_json(std::string_view text) {
    if (!util::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        // e.what() quotes the bytes it last read: keep only the position.
        const std::size_t offset = e.byte > 0 ? e.byte - 1 : 0;
        return fail("invalid JSON" + at(text, offset));
    }
    if (!doc.is_object())
        return fail("invalid type: expected struct Credentials" + at(text, skip_ws(text, 0)));

    // Every key's presence is checked before any type, so a missing field is reported ahead of a
    // mistyped one.
    for (const char* key : kKeys) {
        if (!doc.contains(key))
            return fail(fmt::format("missing field `{}`", key) + at(text, last_non_ws(text)));
    }

    // The rescan runs only when a type is wrong. A key the scanner cannot find is reported at
    // offset 0.
    const auto bad_type = [&](const char* key, const char* expected) {
        const auto offsets = member_offsets(text);
        const auto it = offsets.find(key);
        const std::size_t where = it == offsets.end() ? 0 : it->second;
        return fail(fmt::format("invalid type for field `{}`: expected {}", key, expected) +
                    at(text, where));
    };
    const auto text_field = [&](const char* key, std::string& out) -> Status {
        const json& v = doc[key];
        if (!v.is_string()) return bad_type(key, "a string");
        out = v.get<std::string>();
        return {};
    };
    const auto int_field = [&](const char* key, std::int64_t& out) -> Status {
        const json& v = doc[key];
        // nlohmann stores non-negative integers as unsigned, so anything above INT64_MAX must be
        // refused rather than wrapped. For example, 9223372036854775808 fails. A float fails
        // is_number_integer.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return bad_type(key, "a 64-bit signed integer");
            out = static_cast<std::int64_t>(u);
            return {};
        }
        if (!v.is_number_integer()) return bad_type(key, "a 64-bit signed integer");
        out = v.get<std::int64_t>();
        return {};
    };

    // Fields are read in kKeys order, and the first bad type ends the parse.
    Credentials c;
    TELMORO_TRY(text_field("access_token", c.access_token));
    TELMORO_TRY(text_field("refresh_token", c.refresh_token));
    TELMORO_TRY(int_field("expires_at", c.expires_at));
    TELMORO_TRY(int_field("session_id", c.session_id));
    return c;
}

// Only a syntax error carries a position. Missing or mistyped keys are reported by name alone.
// toml++ integers are already 64-bit signed, so no range check is needed.
Result<Credentials> parse_credentials_toml(std::string_view text) {
    toml::table doc;
    try {
        doc = toml::parse(text);
    } catch (const toml::parse_error& e) {
        const auto& where = e.source().begin;
        return fail(fmt::format("invalid TOML at line {} column {}", where.line, where.column));
    }
    Credentials c;
    for (const char* key : {"access_token", "refresh_token"}) {
        const auto* node = doc.get(key);
        if (!node) return fail(fmt::format("missing field `{}`", key));
        const auto* s = node->as_string();
        if (!s) return fail(fmt::format("invalid type for field `{}`: expected a string", key));
        (std::string_view(key) == "access_token" ? c.access_token : c.refresh_token) = s->get();
    }
    for (const char* key : {"expires_at", "session_id"}) {
        const auto* node = doc.get(key);
        if (!node) return fail(fmt::format("missing field `{}`", key));
        const auto* i = node->as_integer();
        if (!i)
            return fail(fmt::format("invalid type for field `{}`: expected a 64-bit signed integer", key));
        (std::string_view(key) == "expires_at" ? c.expires_at : c.session_id) = i->get();
    }
    return c;
}

// stat separates a missing file, which gives none, from other errors. A file that exists but fails
// to parse is an error, not none.
Result<std::optional<Credentials>> load_credentials(std::string_view alias) {
    // An alias stored with a path character has no file of its own.
    if (!is_valid_alias(alias)) return std::optional<Credentials>{};
    auto path = credentials_path_for(alias);
    if (!path) return fail(path.error());
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) {
        if (errno == ENOENT) return std::optional<Credentials>{};
        return fail(util::last_os_error());
    }
    auto text = util::read_file(*path);
    if (!text) return fail(text.error());
    auto creds = parse_credentials_json(*text);
    if (!creds) return fail(creds.error());
    return std::optional<Credentials>{std::move(*creds)};
}

// An invalid alias fails in credentials_path_for, before anything is written.
Status save_credentials(std::string_view alias, const Credentials& creds) {
    auto path = credentials_path_for(alias);
    if (!path) return fail(path.error());
    return util::write_file_atomic(*path, render_credentials(creds), 0600);
}

// The credential file is removed before the lock file. If its unlink fails, the lock file is left
// untouched.
Status clear_credentials(std::string_view alias) {
    if (!is_valid_alias(alias)) return {};
    for (auto path_for : {credentials_path_for, credentials_lock_path_for}) {
        auto path = path_for(alias);
        if (!path) return fail(path.error());
        if (::unlink(path->c_str()) != 0 && errno != ENOENT) return fail(util::last_os_error());
    }
    return {};
}

Result<Credentials> require_credentials(std::string_view alias) {
    // The empty alias passes is_valid_alias, so it is refused here before it could name
    // ".credentials.json". An invalid alias instead yields "Not logged in", because
    // load_credentials returns none for it.
    if (alias.empty()) return fail("No active server configured. Run `telmoro login` first.");
    auto creds = load_credentials(alias);
    if (!creds) return fail(creds.error());
    if (!*creds)
        return fail(fmt::format("Not logged in on server '{0}'. Run `telmoro login --server {0}` first.",
                                alias));
    return std::move(**creds);
}

}  // namespace telmoro::config
