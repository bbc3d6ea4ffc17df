/*
 * Keeps a cache from repository slug to server alias, with the time each entry was stored, in
 * slug_cache.json in the configuration directory. Loading never fails: an unreadable, invalid or
 * mistyped file gives a default-constructed SlugCache. evict_alias and rename_alias change only
 * memory, so a save_cache call is needed to persist them. save_cache writes the whole cache
 * atomically with mode 0644.
 */
#include "config/slug_cache.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "util/atomic_file.hpp"
#include "util/utf8.hpp"

namespace telmoro::slug_cache {

using nlohmann::json;

void SlugCache::evict_alias(const std::string& alias) {
    // Removes every slug mapped to the alias.
    std::erase_if(entries, [&](const auto& kv) { return kv.second.alias == alias; });
}

void SlugCache::rename_alias(const std::string& old_alias, const std::string& new_alias) {
    for (auto& [slug, entry] : entries) {
        if (entry.alias == old_alias) entry.alias = new_alias;
    }
}

Result<std::filesystem::path> cache_path() {
    auto dir = config::config_dir();
    if (!dir) return fail(dir.error());
    return *dir / "slug_cache.json";
}

std::string render_cache(const SlugCache& cache) {
    // ordered_json writes cache_timeout_secs before entries. Entries follow the iteration order of
    // cache.entries.
    nlohmann::ordered_json entries = nlohmann::ordered_json::object();
    for (const auto& [slug, entry] : cache.entries) {
        nlohmann::ordered_json e;
        e["alias"] = entry.alias;
        e["cached_at"] = entry.cached_at;
        entries[slug] = std::move(e);
    }
    nlohmann::ordered_json root;
    root["cache_timeout_secs"] = cache.cache_timeout_secs;
    root["entries"] = std::move(entries);
    return root.dump(2, ' ', false, json::error_handler_t::replace);
}

SlugCache parse_cache(std::string_view text) {
    // Any deviation in the file returns this default cache, never a partly filled one.
    const SlugCache fallback;
    if (!util::is_valid_utf8(text)) return fallback;
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return fallback;

    SlugCache cache;
    if (const auto it = doc.find("cache_timeout_secs"); it != doc.end()) {
        // An absent timeout keeps the default. A present one must be a non-negative integer.
        if (!it->is_number_unsigned()) return fallback;
        cache.cache_timeout_secs = it->get<std::uint64_t>();
    }
    if (const auto it = doc.find("entries"); it != doc.end()) {
        if (!it->is_object()) return fallback;
        for (const auto& [slug, value] : it->items()) {
            if (!value.is_object()) return fallback;
            const auto alias = value.find("alias");
            const auto at = value.find("cached_at");
            if (alias == value.end() || !alias->is_string() || at == value.end()) return fallback;
            std::int64_t cached_at = 0;
            // The same rule as the credential times: an unsigned value above INT64_MAX is refused,
            // a negative integer is accepted, and a float is refused.
            if (at->is_number_unsigned()) {
                const auto u = at->get<std::uint64_t>();
                if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return fallback;
                cached_at = static_cast<std::int64_t>(u);
            } else if (at->is_number_integer()) {
                cached_at = at->get<std::int64_t>();
            } else {
                return fallback;
            }
            cache.entries[slug] = CacheEntry{alias->get<std::string>(), cached_at};
        }
    }
    return cache;
}

SlugCache load_cache() {
    auto path = cache_path();
    if (!path) return {};
    auto text = util::read_file(*path);
    if (!text) return {};
    return parse_cache(*text);
}

Status save_cache(const SlugCache& cache) {
    auto path = cache_path();
    if (!path) return fail(path.error());
    return util::write_file_atomic(*path, render_cache(cache), 0644);
}

}  // namespace telmoro::slug_cache
