/*
 * Checks that strip_controls removes C0 controls other than newline and tab, DEL, C1 controls and
 * the bidirectional override and isolate characters, turns a byte that is not valid UTF-8 into
 * U+FFFD, and keeps printable text of any script unchanged.
 */
#include "util/controls.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace telmoro::util {
namespace {

TEST(StripControls, DropsWhatATerminalWouldActOnAndKeepsTheRest) {
    // Only the ESC and BEL of the escape sequence go; its printable payload stays. The two-byte
    // UTF-8 form of U+009B is a C1 control and is dropped, while a bare 0x9B byte is invalid UTF-8
    // and becomes U+FFFD instead.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain text, 日本 ✓", "plain text, 日本 ✓"},
        {"line one\nline two\tcell", "line one\nline two\tcell"},
        {"\x1b]52;c;aGk=\x07title", "]52;c;aGk=title"},
        {"bell\x07 back\x08 cr\r del\x7f", "bell back cr del"},
        {"c1 \xc2\x9b"
         "31m red",
         "c1 31m red"},
        {"stray \x9b byte", "stray \xef\xbf\xbd byte"},
        {"rtl \u202eevil\u202c and \u2066iso\u2069", "rtl evil and iso"},
        {"zero width joiner \u200d stays", "zero width joiner \u200d stays"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(strip_controls(in), out) << in;
}

}  // namespace
}  // namespace telmoro::util
