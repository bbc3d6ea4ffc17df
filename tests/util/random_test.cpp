/*
 * Checks that random_hex yields two lower-case hex digits per requested byte with no repeats over
 * 100 draws, and that fill_random spreads over nearly all 256 byte values across a 1 MiB buffer.
 */
#include "util/random.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace telmoro::util {
namespace {

TEST(Random, HexHasTwoLowerCaseDigitsPerByte) {
    std::set<std::string> seen;
    for (int k = 0; k < 100; ++k) {
        const std::string h = random_hex(8);
        ASSERT_EQ(h.size(), 16u);
        EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos) << h;
        seen.insert(h);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(random_hex(0), "");
}

TEST(Random, FillsLargeBuffers) {
    std::string buf(1 << 20, '\0');
    fill_random(reinterpret_cast<unsigned char*>(buf.data()), buf.size());
    // With 1 MiB of output, more than 250 distinct byte values is expected; a short or constant
    // fill would give far fewer.
    EXPECT_GT(std::set<char>(buf.begin(), buf.end()).size(), 250u);
}

}  // namespace
}  // namespace telmoro::util
