/*
 * Walks text one decoded code point at a time, dropping the characters a terminal would act on and
 * copying the rest through as their original bytes.
 */
#include "util/controls.hpp"

#include "util/utf8.hpp"

namespace telmoro::util {

bool is_terminal_control(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || (cp >= 0x202a && cp <= 0x202e) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

std::string strip_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t cp = decode_at(text, i);
        if (cp == U'\n' || cp == U'\t') {
            out += static_cast<char>(cp);
        } else if (!is_terminal_control(cp)) {
            // Invalid bytes decode as U+FFFD; writing its encoding instead of the source bytes
            // keeps those bytes out of the result.
            if (cp == 0xfffd)
                append_utf8(out, cp);
            else
                out.append(text.substr(start, i - start));
        }
    }
    return out;
}

}  // namespace telmoro::util
