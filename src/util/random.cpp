#include "util/random.hpp"

#include <openssl/rand.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace telmoro::util {

// The kernel's generator first: the first RAND_bytes of a process costs about
// 3 ms of OpenSSL set-up, getrandom a few microseconds. OpenSSL stays as the
// fallback for kernels without the call.
void fill_random(unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::getrandom(out + got, n - got, 0);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
        } else if (r < 0 && errno != EINTR) {
            break;
        }
    }
    while (got < n) {
        const std::size_t chunk = std::min<std::size_t>(n - got, INT_MAX);
        if (RAND_bytes(out + got, static_cast<int>(chunk)) == 1) got += chunk;
    }
}

std::string random_hex(std::size_t n_bytes) {
    std::vector<unsigned char> bytes(n_bytes);
    fill_random(bytes.data(), bytes.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n_bytes);
    for (const unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
    return out;
}

}  // namespace telmoro::util
