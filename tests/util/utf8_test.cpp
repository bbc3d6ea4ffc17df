/*
 * Tests the UTF-8 helpers: a fixed white-space set and trimming by it, full lower-case mapping,
 * validity checks, lossy decoding, character counts and terminal display widths, single-step
 * decoding, encoding and prefix cutting. Invalid bytes are never treated as white space and pass
 * through case mapping unchanged, while lossy decoding and decode_at replace them with U+FFFD
 * under different rules.
 */
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace telmoro::util {
namespace {

struct TextCase {
    std::string_view input;
    std::string_view expected;
};

TEST(Utf8, WhiteSpaceIsTheFixedList) {
    // The yes and no lists sample each edge of the set: 0x08 and 0x0E around the C0 run, 0x84
    // beside NEL, and 0x1FFF, 0x200B, 0x2027 and 0x2060 beside the runs at 0x2000 to 0x200A,
    // 0x2028 to 0x2029 and 0x205F.
    const char32_t yes[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    const char32_t no[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x180E,
                           0x200B, 0x200C, 0x2060, 0xFEFF, 0x1FFF, 0x2027, 0x3001};
    for (const char32_t cp : yes)
        EXPECT_TRUE(is_unicode_whitespace(cp)) << std::hex << static_cast<unsigned>(cp);
    for (const char32_t cp : no)
        EXPECT_FALSE(is_unicode_whitespace(cp)) << std::hex << static_cast<unsigned>(cp);
}

TEST(Utf8, Trim) {
    // Trimming decodes whole characters only: "\x80\x80\xe3\x80\x80" loses its final U+3000 but
    // keeps the two stray leading bytes, and "\xc2\xa0\x80" loses its leading U+00A0 while the
    // stray last byte stops trimming from the end.
    const TextCase cases[] = {
        {"", ""},
        {"   ", ""},
        {" \t a b \n", "a b"},
        {"\u3000x\u00a0", "x"},
        {"\u0085\u1680x y\u2029\u202f\u205f", "x y"},
        {"\u2000\u200ax\u2028", "x"},
        {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not White_Space
        {"\ufeffx", "\ufeffx"},
        {"x\xa0", "x\xa0"},            // a lone continuation byte is not U+00A0
        {"\xc2 x", "\xc2 x"},          // nor is a lone lead byte
        {"x \xe3\x80", "x \xe3\x80"},  // truncated U+3000 stays
        {"\x80\x80\xe3\x80\x80", "\x80\x80"},
        {"\xc2\xa0\x80", "\x80"},
        {"\v\f\r\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.input), c.expected) << c.input;
}

TEST(Utf8, TrimOneSide) {
    EXPECT_EQ(trim_start(" \u3000a \u3000"), "a \u3000");
    EXPECT_EQ(trim_end(" \u3000a \u3000"), " \u3000a");
    EXPECT_EQ(trim_end("a\u00a0\u00a0"), "a");
    EXPECT_EQ(trim_start("\n\nab"), "ab");
    EXPECT_EQ(trim_end("\xc2\xa0\x80"), "\xc2\xa0\x80");  // the stray last byte stops it
}

TEST(Utf8, ToLower) {
    // to_lower uses the full mapping, so output can be longer than input: U+0130, two bytes,
    // becomes "i" plus U+0307, three bytes. Lower-case ß is left alone rather than expanded to
    // "ss".
    const TextCase cases[] = {
        {"", ""},
        {"Hello World 123", "hello world 123"},
        {"\u0130", "i\u0307"},  // İ: the full mapping
        {"\u0130STANBUL", "i\u0307stanbul"},
        {"STRASSE stra\u00dfe", "strasse stra\u00dfe"},
        {"\u00df", "\u00df"},  // ß has no lower-case change
        {"\u1e9e", "\u00df"},  // capital sharp s
        {"\u00c0\u00c9\u00ce", "\u00e0\u00e9\u00ee"},
        {"\u0391\u0392\u0393\u03a3", "\u03b1\u03b2\u03b3\u03c3"},
        {"\u2126", "\u03c9"},  // OHM SIGN
        {"\u0414\u041e\u041c", "\u0434\u043e\u043c"},
        {"\U00010400", "\U00010428"},  // Deseret
        {"\u4e2d\u6587", "\u4e2d\u6587"},
        {"A\xff"
         "B\xe2\x82Z",
         "a\xff"
         "b\xe2\x82z"},  // invalid bytes pass through
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.input), c.expected) << c.input;
}

TEST(Utf8, AsciiLowerLeavesOtherBytes) {
    // Only A to Z change; the two bytes of U+00C0 are left as they are.
    EXPECT_EQ(ascii_lower("ABC-xyz_\u00c0"), "abc-xyz_\u00c0");
}

TEST(Utf8, Validity) {
    // Validity follows the strict UTF-8 rules: overlong forms, surrogates, values above U+10FFFF,
    // truncated sequences and lone continuation bytes are all rejected, while U+FFFD itself and
    // U+10FFFF are valid.
    const std::pair<std::string_view, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"h\u00e9llo \u4e2d \U0001f600", true},
        {"\xff", false},
        {"\xc0\x80", false},          // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xe2\x82", false},          // truncated
        {"\x80", false},
        {"\xef\xbf\xbd", true},
        {"\xf4\x8f\xbf\xbf", true},
    };
    for (const auto& [s, valid] : cases) EXPECT_EQ(is_valid_utf8(s), valid) << s;
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpart) {
    // A truncated prefix of a valid sequence is one unit, so "\xf0\x9f\x98" gives one U+FFFD. 0xC0
    // can never start a valid sequence, so each of its bytes is replaced alone; after 0xED only
    // 0x80 to 0x9F may follow, so "\xed\xa0\x80" gives three.
    const TextCase cases[] = {
        {"ok \u00e9", "ok \u00e9"},
        {"\xff", "\ufffd"},
        {"a\xe2\x82z", "a\ufffdz"},  // truncated sequence: one replacement
        {"\xf0\x9f\x98", "\ufffd"},
        {"\xf0\x9f\x98\xf0\x9f\x98\x80", "\ufffd\U0001f600"},
        {"\xc0\x80", "\ufffd\ufffd"},            // overlong: both bytes invalid
        {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},  // surrogate
        {"\x80\x80x", "\ufffd\ufffdx"},
        {"\xe2\x82\xac", "\u20ac"},
    };
    for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.input), c.expected) << c.input;
}

TEST(Utf8, CountsAndWidths) {
    struct Case {
        std::string_view s;
        std::size_t chars;
        std::size_t width;
    };
    // Width counts terminal columns: wide CJK, emoji and fullwidth forms take two, combining
    // marks, controls and U+200B take none, so "a\tb\n" has four characters but width two.
    const Case cases[] = {
        {"", 0, 0},           {"hello", 5, 5},
        {"h\u00e9llo", 5, 5}, {"\u4e2d\u6587", 2, 4},  // wide CJK
        {"e\u0301", 2, 1},                             // combining mark has no width
        {"\U0001f600", 1, 2}, {"a\tb\n", 4, 2},        // controls have no width
        {"\uff21", 1, 2},                              // fullwidth A
        {"\u200b", 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(char_count(c.s), c.chars) << c.s;
        EXPECT_EQ(display_width(c.s), c.width) << c.s;
    }
    EXPECT_EQ(codepoint_width(U'a'), 1);
    EXPECT_EQ(codepoint_width(U'\u4e2d'), 2);
    EXPECT_EQ(codepoint_width(0x0301), 0);
    EXPECT_EQ(codepoint_width(0x07), 0);
    EXPECT_EQ(codepoint_width(0x7F), 0);
    // A value past U+10FFFF is not a code point at all and is given zero width.
    EXPECT_EQ(codepoint_width(0x110000), 0);
}

TEST(Utf8, DecodeAtAdvancesOneOverInvalidBytes) {
    // Unlike lossy_utf8, which gives one U+FFFD for the whole truncated "\xe2\x82", decode_at
    // moves one byte per invalid step, so i goes 1, 2, 3 and then jumps by the three bytes of
    // U+20AC to 6.
    const std::string_view s = "a\xe2\x82\u20ac";
    std::size_t i = 0;
    EXPECT_EQ(decode_at(s, i), U'a');
    EXPECT_EQ(i, 1u);
    EXPECT_EQ(decode_at(s, i), U'\ufffd');
    EXPECT_EQ(i, 2u);
    EXPECT_EQ(decode_at(s, i), U'\ufffd');
    EXPECT_EQ(i, 3u);
    EXPECT_EQ(decode_at(s, i), U'\u20ac');
    EXPECT_EQ(i, 6u);
}

TEST(Utf8, AppendRoundTrips) {
    // Each value is the lowest or highest of an encoded length, from one byte through four, so
    // every branch of the encoder is covered.
    for (const char32_t cp :
         {U'\0', U'a', U'\u00e9', U'\u0800', U'\uffff', U'\U00010000', U'\U0010ffff'}) {
        std::string out;
        append_utf8(out, cp);
        std::size_t i = 0;
        EXPECT_EQ(decode_at(out, i), cp);
        EXPECT_EQ(i, out.size());
    }
    std::string bad;
    // A surrogate cannot be encoded, so append_utf8 writes U+FFFD in its place.
    append_utf8(bad, 0xD800);
    EXPECT_EQ(bad, "\ufffd");
}

TEST(Utf8, TakeChars) {
    EXPECT_EQ(take_chars("h\u00e9llo", 2), "h\u00e9");
    EXPECT_EQ(take_chars("h\u00e9llo", 0), "");
    EXPECT_EQ(take_chars("ab", 10), "ab");
    EXPECT_EQ(take_chars("\u4e2d\u6587\u5b57", 2), "\u4e2d\u6587");
}

}  // namespace
}  // namespace telmoro::util
