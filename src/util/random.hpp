// Bytes from a cryptographically secure source.
#pragma once

#include <cstddef>
#include <string>

namespace telmoro::util {

void fill_random(unsigned char* out, std::size_t n);
// `n_bytes` random bytes as 2 * n_bytes lower-case hexadecimal digits.
std::string random_hex(std::size_t n_bytes);

}  // namespace telmoro::util
