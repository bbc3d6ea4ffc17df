/*
 * Tests two JSON files in the application directory. The slug cache maps repo slugs to a server
 * alias and a cached_at time under a timeout. repo_paths.json maps slugs to local paths. Written
 * files are compared byte for byte: two-space indentation, empty objects inline, sorted keys and
 * no final newline. Reads of bad input fall back to an empty default instead of failing.
 */
#include "config/slug_cache.hpp"

#include <gtest/gtest.h>

#include "config/repo_paths.hpp"
#include "temp_home.hpp"

namespace telmoro::slug_cache {
namespace {

class SlugCacheTest : public test::TempHomeTest {
protected:
    std::filesystem::path file() const { return dir() / "slug_cache.json"; }
};

TEST_F(SlugCacheTest, MissingFileGivesDefaultAndSavesEmptyEntriesInline) {
    const SlugCache cache = load_cache();
    // The default timeout of 86400 seconds is one day.
    EXPECT_EQ(cache.cache_timeout_secs, 86400u);
    EXPECT_TRUE(cache.entries.empty());
    ASSERT_TRUE(save_cache(cache).has_value());
    // The expected text has no newline after the closing brace.
    EXPECT_EQ(read(file()), "{\n  \"cache_timeout_secs\": 86400,\n  \"entries\": {}\n}");
}

TEST_F(SlugCacheTest, SavesAndLoadsEntries) {
    SlugCache cache;
    cache.cache_timeout_secs = 60;
    cache.entries["owner/repo"] = {"work", 1700000000};
    ASSERT_TRUE(save_cache(cache).has_value());
    EXPECT_EQ(read(file()),
              "{\n  \"cache_timeout_secs\": 60,\n  \"entries\": {\n    \"owner/repo\": {\n"
              "      \"alias\": \"work\",\n      \"cached_at\": 1700000000\n    }\n  }\n}");
    EXPECT_EQ(load_cache(), cache);
}

TEST(SlugCacheParse, LenientReading) {
    struct Case {
        const char* text;
        std::uint64_t timeout;
        std::size_t entries;
    };
    // The third case shows that one entry without an alias rejects the whole document, so even the
    // valid timeout of 60 falls back to the default. A negative timeout, invalid JSON or a
    // top-level array gives the default too. Unknown keys and a negative cached_at are accepted.
    const Case cases[] = {
        {"{}", 86400, 0},
        {R"({"cache_timeout_secs":60})", 60, 0},
        {R"({"cache_timeout_secs":60,"entries":{"a/b":{"cached_at":1}}})", 86400, 0},
        {R"({"cache_timeout_secs":-1})", 86400, 0},
        {"{not json", 86400, 0},
        {"[]", 86400, 0},
        {R"({"entries":{"a/b":{"alias":"w","cached_at":-3,"x":1}},"extra":true})", 86400, 1},
    };
    for (const auto& c : cases) {
        const SlugCache got = parse_cache(c.text);
        EXPECT_EQ(got.cache_timeout_secs, c.timeout) << c.text;
        EXPECT_EQ(got.entries.size(), c.entries) << c.text;
    }
}

TEST(SlugCacheOps, EvictAndRenameMatchExactly) {
    SlugCache cache;
    cache.entries["x/1"] = {"work", 1};
    cache.entries["x/2"] = {"Work", 2};
    cache.entries["x/3"] = {"home", 3};
    SlugCache evicted = cache;
    // Aliases match case-sensitively, so "Work" stays.
    evicted.evict_alias("work");
    EXPECT_EQ(evicted.entries.size(), 2u);
    EXPECT_FALSE(evicted.entries.contains("x/1"));

    SlugCache renamed = cache;
    renamed.entries["x/4"] = {"b", 4};
    // Renaming onto an alias that already exists merges them: x/3 and x/4 both end up on "b".
    renamed.rename_alias("home", "b");
    EXPECT_EQ(renamed.entries["x/3"], (CacheEntry{"b", 3}));
    EXPECT_EQ(renamed.entries["x/4"], (CacheEntry{"b", 4}));
    EXPECT_EQ(renamed.entries["x/2"].alias, "Work");
}

TEST_F(SlugCacheTest, RepoPathsReadLenientlyAndWriteSorted) {
    EXPECT_TRUE(config::load_repo_paths().empty());
    write(dir() / "repo_paths.json", "[]");
    EXPECT_TRUE(config::load_repo_paths().empty());
    // A single non-string value rejects the whole map.
    write(dir() / "repo_paths.json", R"({"a/b":"/x","c/d":5})");
    EXPECT_TRUE(config::load_repo_paths().empty());

    // A path byte that is not valid UTF-8 is written as the replacement character U+FFFD (EF BF
    // BD). Keys come out sorted, a/a before z/z.
    ASSERT_TRUE(config::save_repo_paths({{"z/z", "/p/z"}, {"a/a", std::string("/p/\xff")}}).has_value());
    EXPECT_EQ(read(dir() / "repo_paths.json"),
              "{\n  \"a/a\": \"/p/\xEF\xBF\xBD\",\n  \"z/z\": \"/p/z\"\n}");
    const auto back = config::load_repo_paths();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.at("z/z"), "/p/z");
}

}  // namespace
}  // namespace telmoro::slug_cache
