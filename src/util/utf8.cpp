/*
 * Walks UTF-8 text with one shared decoder that knows valid sequences and the maximal invalid
 * prefix. Trimming, validation, lossy repair and lower-casing all step by that decoder's length.
 * decode_at instead always moves one byte past invalid input, and it drives counting, width and
 * truncation. Case and width data come from utf8proc, with ASCII handled directly.
 */
#include "util/utf8.hpp"

#include <utf8proc.h>

namespace telmoro::util {
namespace {

// Result of one decoding step: the code point (U+FFFD when invalid), the bytes it covers and
// whether they form a valid sequence.
struct Decoded {
    char32_t cp;
    std::size_t len;  // bytes consumed; for invalid input the maximal ill-formed subpart
    bool valid;
};

// Decodes the sequence at s[i] following the Unicode "maximal subpart" rule,
// so that an invalid sequence is one unit however many of its bytes fit.
Decoded decode(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 never start a sequence, since they could only encode ASCII in two bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // Tightening the second byte's range rejects overlong three-byte forms after E0 and
        // surrogates after ED. Likewise overlong four-byte forms after F0 and values past U+10FFFF
        // after F4.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {0xFFFD, 1, false};
    }
    std::size_t len = 1;
    for (std::size_t k = 0; k < need; ++k) {
        // A sequence cut off by the end of the text is invalid and covers only the bytes present.
        if (i + len >= s.size()) return {0xFFFD, len, false};
        const auto b = static_cast<unsigned char>(s[i + len]);
        const unsigned char min = k == 0 ? lo : 0x80;
        const unsigned char max = k == 0 ? hi : 0xBF;
        // Trace for E2 28: the second byte is out of range, so len stays 1. Only E2 is invalid,
        // and '(' is decoded next on its own.
        if (b < min || b > max) return {0xFFFD, len, false};
        cp = (cp << 6) | (b & 0x3F);
        ++len;
    }
    return {cp, len, true};
}

bool has_non_ascii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

}  // namespace

bool is_unicode_whitespace(char32_t cp) {
    switch (cp) {
        case 0x0009:
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0020:
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const Decoded d = decode(s, i);
        // An invalid sequence stops trimming, just like a non-space character.
        if (!d.valid || !is_unicode_whitespace(d.cp)) break;
        i += d.len;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        // The last character starts at most three continuation bytes back.
        std::size_t start = end - 1;
        // Backing up is capped at three continuation bytes, so a run of stray continuation bytes
        // cannot pull the loop deep into the text.
        while (start > 0 && end - start < 4 &&
               (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        const Decoded d = decode(s, start);
        // Stops unless the bytes found decode to exactly one character ending at `end`; otherwise
        // a stray continuation byte could be mistaken for part of a space.
        if (!d.valid || start + d.len != end || !is_unicode_whitespace(d.cp)) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
    return trim_end(trim_start(s));
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string to_lower(std::string_view s) {
    // Pure ASCII takes the byte-wise path and never calls utf8proc.
    if (!has_non_ascii(s)) return ascii_lower(s);
    std::string out;
    // Extra room because some lower-case forms are longer in bytes, such as U+0130 growing from
    // two bytes to three.
    out.reserve(s.size() + s.size() / 8);
    std::size_t i = 0;
    while (i < s.size()) {
        const Decoded d = decode(s, i);
        if (!d.valid) {
            // Invalid bytes are copied unchanged rather than replaced.
            out.append(s.substr(i, d.len));
        } else if (d.cp == 0x0130) {
            // The one unconditional full mapping that differs from the simple one.
            out += "i\xCC\x87";
        } else if (d.cp < 0x80) {
            const char c = static_cast<char>(d.cp);
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else {
            append_utf8(
                out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.cp))));
        }
        i += d.len;
    }
    return out;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // ASCII bytes are stepped over without decoding.
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const Decoded d = decode(s, i);
        if (!d.valid) return false;
        i += d.len;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    // Valid input is copied as it is; only invalid input takes the rebuilding loop.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Decoded d = decode(bytes, i);
        if (d.valid)
            out.append(bytes.substr(i, d.len));
        else
            out += "\xEF\xBF\xBD";
        i += d.len;
    }
    return out;
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    // decode_at moves one byte past invalid input, so each invalid byte counts as one.
    for (std::size_t i = 0; i < s.size(); ++n) decode_at(s, i);
    return n;
}

int codepoint_width(char32_t cp) {
    // Values outside Unicode are given width 0 before they reach utf8proc.
    if (cp > 0x10FFFF) return 0;
    const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
    if (w <= 0) return 0;
    // utf8proc gives control characters no width of their own; be explicit.
    const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
    if (cat == UTF8PROC_CATEGORY_CC) return 0;
    return w;
}

std::size_t display_width(std::string_view s) {
    std::size_t width = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Printable ASCII counts 1 without a lookup; other ASCII bytes go through codepoint_width
        // and its control-character rule.
        if (b >= 0x20 && b < 0x7F) {
            ++width;
            ++i;
            continue;
        }
        width += static_cast<std::size_t>(codepoint_width(decode_at(s, i)));
    }
    return width;
}

char32_t decode_at(std::string_view s, std::size_t& i) {
    const Decoded d = decode(s, i);
    // Unlike the maximal-subpart length, invalid input advances by one byte. So E2 82 'A' yields
    // U+FFFD twice before 'A'.
    i += d.valid ? d.len : 1;
    return d.cp;
}

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and values above U+10FFFF are written as U+FFFD, so the output is always valid
    // UTF-8.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string_view take_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    // Counts with decode_at, so each invalid byte uses up one of the `n`.
    for (std::size_t k = 0; k < n && i < s.size(); ++k) decode_at(s, i);
    return s.substr(0, i);
}

}  // namespace telmoro::util
