// Percent-encoding of text placed inside a URL.
#pragma once

#include <string>
#include <string_view>

namespace telmoro::util {

// Every byte other than an ASCII letter, an ASCII digit, '-', '.', '_' and '~'
// becomes '%' and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);

}  // namespace telmoro::util
