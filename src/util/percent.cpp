/*
 * Percent-encodes each byte on its own, with no regard for UTF-8, so a multi-byte character
 * becomes several escapes.
 */
#include "util/percent.hpp"

namespace telmoro::util {

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            // High nibble, then low nibble: a space (0x20) becomes %20 and the byte 0xC3 becomes
            // %C3.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace telmoro::util
