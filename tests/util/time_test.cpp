/*
 * Checks format_rfc3339 for UTC second counts, including times before 1970 and a leap day,
 * round-trips through parse_rfc3339, and runs a table of accepted and rejected texts. The parser
 * takes upper- or lower-case T and Z, a space separator, numeric offsets written as ±HH:MM, drops
 * fractional seconds and maps second 60 onto second 59.
 */
#include "util/time.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace telmoro::util {
namespace {

TEST(Time, Format) {
    EXPECT_EQ(format_rfc3339(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(format_rfc3339(1735689600), "2025-01-01T00:00:00Z");
    EXPECT_EQ(format_rfc3339(1797370756), "2026-12-15T21:39:16Z");
    EXPECT_EQ(format_rfc3339(951868799), "2000-02-29T23:59:59Z");
    // Negative counts format as times before 1970; -1 is the last second of 1969.
    EXPECT_EQ(format_rfc3339(-1), "1969-12-31T23:59:59Z");
}

TEST(Time, NowIsTwentyCharactersAndRoundTrips) {
    const std::string now = now_rfc3339();
    // Twenty characters is exactly the YYYY-MM-DDTHH:MM:SSZ form with no fraction; the two-second
    // window allows for the clock ticking between calls.
    EXPECT_EQ(now.size(), 20u);
    const auto parsed = parse_rfc3339(now);
    ASSERT_TRUE(parsed);
    EXPECT_LE(*parsed, unix_now());
    EXPECT_GE(*parsed, unix_now() - 2);
    EXPECT_NEAR(static_cast<double>(unix_now_ms()) / 1000.0, static_cast<double>(unix_now()), 2.0);
}

TEST(Time, RoundTrip) {
    for (const std::int64_t t :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{86399}, std::int64_t{951782400},
          std::int64_t{1735689600}, std::int64_t{1797370756}, std::int64_t{4102444799},
          std::int64_t{-86400}})
        EXPECT_EQ(parse_rfc3339(format_rfc3339(t)), t) << t;
}

TEST(Time, Parse) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> expected;
    };
    // Offsets are subtracted from the local time: 01:00 at +01:00 and 19:30 at -04:30 (19:30 +
    // 4:30 = 24:00, the next day) both give midnight UTC. The leap second 23:59:60 gives the same
    // count as 23:59:59.
    const Case cases[] = {
        {"2025-01-01T00:00:00Z", 1735689600},
        {"2025-01-01t00:00:00z", 1735689600},
        {"2025-01-01 00:00:00Z", 1735689600},
        {"2025-01-01T01:00:00+01:00", 1735689600},
        {"2024-12-31T19:30:00-04:30", 1735689600},
        {"2025-01-01T00:00:00.999Z", 1735689600},  // fraction dropped
        {"2025-01-01T00:00:00.123456789+00:00", 1735689600},
        {"2025-01-01T00:00:00-00:00", 1735689600},
        {"2000-02-29T23:59:59Z", 951868799},
        {"2016-12-31T23:59:60Z", 1483228799},  // leap second
        {"2025-01-01", std::nullopt},
        {"2025-01-01T00:00:00", std::nullopt},  // no offset
        {"2025-01-01T00:00Z", std::nullopt},
        {"2025-01-01T00:00:00+0100", std::nullopt},
        {"2025-01-01T00:00:00+01", std::nullopt},
        {"2025-01-01T00:00:00.Z", std::nullopt},
        {"2025-01-01T00:00:00Z ", std::nullopt},
        {" 2025-01-01T00:00:00Z", std::nullopt},
        {"2025-1-01T00:00:00Z", std::nullopt},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-00-01T00:00:00Z", std::nullopt},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"1900-02-29T00:00:00Z", std::nullopt},
        {"2025-04-31T00:00:00Z", std::nullopt},
        {"2025-01-01T24:00:00Z", std::nullopt},
        {"2025-01-01T00:60:00Z", std::nullopt},
        {"2025-01-01T00:00:61Z", std::nullopt},
        {"2025-01-01T00:00:00+24:00", std::nullopt},
        {"2025-01-01X00:00:00Z", std::nullopt},
        {"", std::nullopt},
        {"never", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace telmoro::util
