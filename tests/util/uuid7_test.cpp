/*
 * Checks that uuid7 returns 36-character version 7 identifiers with the standard variant, that
 * their leading 48 bits hold the current Unix time in milliseconds, and that identifiers sort in
 * creation order within a thread and are unique across threads.
 */
#include "util/uuid7.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "util/time.hpp"

namespace telmoro::util {
namespace {

TEST(Uuid7, FormVersionAndVariant) {
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    for (int k = 0; k < 200; ++k) {
        const std::string id = uuid7();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_TRUE(std::regex_match(id, form)) << id;
    }
}

TEST(Uuid7, CarriesTheCurrentMillisecond) {
    const std::int64_t before = unix_now_ms();
    const std::string id = uuid7();
    const std::int64_t after = unix_now_ms();
    // The first 12 hex digits, the eight before the first dash and the four after it, are the
    // millisecond time; the +1 allows for the clock moving between the reads.
    const std::int64_t ms = std::stoll(id.substr(0, 8) + id.substr(9, 4), nullptr, 16);
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after + 1);
}

TEST(Uuid7, IdsOfOneProcessSortInCreationOrder) {
    std::vector<std::string> ids;
    // Twenty thousand identifiers come out faster than the millisecond changes, so strict ordering
    // also depends on the bits after the time part.
    for (int k = 0; k < 20000; ++k) ids.push_back(uuid7());
    for (std::size_t k = 1; k < ids.size(); ++k) ASSERT_LT(ids[k - 1], ids[k]) << k;
}

TEST(Uuid7, UniqueAcrossThreads) {
    std::mutex m;
    std::set<std::string> all;
    std::vector<std::thread> threads;
    // Eight threads of 2000 each give 16000 identifiers; the set size shows that none repeat, and
    // each thread's own list must already be sorted.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            std::vector<std::string> mine;
            for (int k = 0; k < 2000; ++k) mine.push_back(uuid7());
            EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
            std::lock_guard lock(m);
            all.insert(mine.begin(), mine.end());
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(all.size(), 16000u);
}

}  // namespace
}  // namespace telmoro::util
