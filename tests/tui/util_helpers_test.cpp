/*
 * Checks three small utilities: base64 encoding against RFC 4648 vectors plus bytes that include a
 * NUL, percent-encoding that keeps only unreserved bytes, and whole seconds elapsed on the
 * monotonic clock.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "util/base64.hpp"
#include "util/clock.hpp"
#include "util/percent.hpp"

namespace telmoro::util {
namespace {

TEST(Base64Test, Rfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
        {"https://example.com/repos/a/b/x-1", "aHR0cHM6Ly9leGFtcGxlLmNvbS9yZXBvcy9hL2IveC0x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(in), out) << in;
}

TEST(PercentTest, OnlyUnreservedBytesStay) {
    EXPECT_EQ(percent_encode("tm-a1b.c_d~"), "tm-a1b.c_d~");
    EXPECT_EQ(percent_encode("a b/c?d&e#f%"), "a%20b%2Fc%3Fd%26e%23f%25");
    EXPECT_EQ(percent_encode("é"), "%C3%A9");
    EXPECT_EQ(percent_encode(std::string("\x00\x7f", 2)), "%00%7F");
}

TEST(ClockTest, WholeSecondsSince) {
    const auto now = monotonic_now();
    // Elapsed time is truncated: 1999 ms gives 1, not 2.
    EXPECT_EQ(seconds_since(now - std::chrono::milliseconds(1999)), 1);
    EXPECT_EQ(seconds_since(now - std::chrono::milliseconds(2000)), 2);
    // A time in the future gives 0, never a negative count.
    EXPECT_EQ(seconds_since(now + std::chrono::seconds(5)), 0);
    EXPECT_LE(now, monotonic_now());
}

}  // namespace
}  // namespace telmoro::util
