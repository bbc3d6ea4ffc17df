#include "util/random.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace telmoro::util {

// The kernel's generator: getrandom, else /dev/urandom for kernels without
// the call. Not OpenSSL's RAND_bytes: linking it pulls in the whole provider
// stack, whose relocated tables cost about 100 page faults on every start.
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
    if (got == n) return;
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    while (fd >= 0 && got < n) {
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
        } else if (r == 0 || errno != EINTR) {
            break;
        }
    }
    if (fd >= 0) ::close(fd);
    if (got < n) std::abort();  // no secure source at all: never hand out weak bytes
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
