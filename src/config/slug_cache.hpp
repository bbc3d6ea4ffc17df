// slug_cache.json: which server alias serves a repository slug, with a time-out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "util/error.hpp"

namespace telmoro::slug_cache {

inline constexpr std::uint64_t kDefaultTimeoutSecs = 86400;

struct CacheEntry {
    std::string alias;
    std::int64_t cached_at = 0;  // Unix seconds
    friend bool operator==(const CacheEntry&, const CacheEntry&) = default;
};

struct SlugCache {
    std::uint64_t cache_timeout_secs = kDefaultTimeoutSecs;
    std::map<std::string, CacheEntry> entries;  // by lower-cased slug

    // Drops every entry whose alias is exactly `alias`.
    void evict_alias(const std::string& alias);
    // Points every entry of `old_alias` at `new_alias`; times stay.
    void rename_alias(const std::string& old_alias, const std::string& new_alias);
    friend bool operator==(const SlugCache&, const SlugCache&) = default;
};

Result<std::filesystem::path> cache_path();
// Never fails: anything unreadable or malformed gives the default cache.
SlugCache load_cache();
Status save_cache(const SlugCache& cache);

// The exact file text; the reader of that text (default on any mismatch).
std::string render_cache(const SlugCache& cache);
SlugCache parse_cache(std::string_view text);

}  // namespace telmoro::slug_cache
