#include "util/uuid7.hpp"

#include <cstdint>
#include <mutex>

#include "util/random.hpp"
#include "util/time.hpp"

namespace telmoro::util {
namespace {

struct Clock {
    std::mutex mutex;
    std::int64_t last_ms = -1;
    std::uint16_t counter = 0;  // the 12 bits of rand_a
};

Clock& clock_state() {
    static Clock c;
    return c;
}

}  // namespace

// rand_a holds a counter that starts at a random value with its top bit clear
// (room for at least 2048 ids a millisecond) and counts up within one
// millisecond; on overflow the timestamp moves one millisecond ahead.
std::string uuid7() {
    unsigned char rnd[10];
    fill_random(rnd, sizeof rnd);

    std::int64_t ms;
    std::uint16_t counter;
    {
        Clock& c = clock_state();
        std::lock_guard lock(c.mutex);
        const std::int64_t now = unix_now_ms();
        if (now > c.last_ms) {
            c.last_ms = now;
            c.counter = static_cast<std::uint16_t>(((rnd[8] << 8) | rnd[9]) & 0x07FF);
        } else if (c.counter < 0x0FFF) {
            ++c.counter;
        } else {
            ++c.last_ms;
            c.counter = static_cast<std::uint16_t>(((rnd[8] << 8) | rnd[9]) & 0x07FF);
        }
        ms = c.last_ms;
        counter = c.counter;
    }

    unsigned char b[16];
    const auto ts = static_cast<std::uint64_t>(ms);
    for (int k = 0; k < 6; ++k) b[k] = static_cast<unsigned char>(ts >> (8 * (5 - k)));
    b[6] = static_cast<unsigned char>(0x70 | (counter >> 8));
    b[7] = static_cast<unsigned char>(counter & 0xFF);
    b[8] = static_cast<unsigned char>(0x80 | (rnd[0] & 0x3F));
    for (int k = 1; k < 8; ++k) b[8 + k] = rnd[k];

    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int k = 0; k < 16; ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10) out += '-';
        out += kHex[b[k] >> 4];
        out += kHex[b[k] & 0x0F];
    }
    return out;
}

}  // namespace telmoro::util
