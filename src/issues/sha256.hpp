// SHA-256 of a byte string (used for content-derived issue identifiers).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace telmoro::issues {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

}  // namespace telmoro::issues
