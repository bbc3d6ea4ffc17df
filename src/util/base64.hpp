// Base64 (RFC 4648, standard alphabet, padded), e.g. for the terminal clipboard sequence.
#pragma once

#include <string>
#include <string_view>

namespace telmoro::util {

std::string base64_encode(std::string_view bytes);

}  // namespace telmoro::util
