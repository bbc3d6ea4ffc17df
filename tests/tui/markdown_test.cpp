/*
 * Tests the markdown renderer at three levels: render_inline turns one line into styled spans for
 * **bold** and `code`, strip_heading removes a given heading marker from a line, and
 * render_markdown applies the line rules and inline rendering to a whole text. Each test is a
 * table of inputs and exact expected Span or Line values. A failing case prints its text or name.
 * The style constants are the styles the renderer's output is expected to carry, so a style change
 * in the renderer has to be matched here.
 */
#include "tui/markdown.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/palette.hpp"

namespace telmoro::tui::markdown {
namespace {

using term::Line;
using term::NamedColor;
using term::Span;
using term::Style;
using Spans = std::vector<Span>;
using Lines = std::vector<Line>;

// The default style is what unmarked text carries, and what every Line's own style must stay.
const Style kPlain;
const Style kBold = Style().bold();
const Style kCode = Style().fg(palette::kAccent);
const Style kDim = Style().fg(palette::kDim);
const Style kGray = Style().fg(NamedColor::DarkGray);
const Style kYellowBold = Style().fg(NamedColor::Yellow).bold();
const Style kCyanBold = Style().fg(NamedColor::Cyan).bold();
const Style kGreen = Style().fg(NamedColor::Green);

// Shorthand for one expected span; leaving out the style means plain text.
Span s(std::string text, Style style = {}) {
    return Span(std::move(text), style);
}
// An expected line holding one span, for rules that style the whole line as a single run.
Line one(std::string text, Style style = {}) {
    return Line(s(std::move(text), style));
}

struct InlineCase {
    const char* text;
    Spans spans;
};

// A marker with no closing partner stays literal from the marker onward, so "ab **cd" splits into
// "ab " and "**cd". An empty pair still yields a styled span, so "****" gives one empty bold span.
// Markers do not nest: backticks inside bold and asterisks inside code stay literal text. A lone *
// never opens anything. With "***x**" the first two stars open the bold run and the third becomes
// content.
TEST(RenderInlineTest, BoldAndCodeSpans) {
    const std::vector<InlineCase> cases = {
        {"plain words `code` more words **bold**",
         {s("plain words "), s("code", kCode), s(" more words "), s("bold", kBold)}},
        {"", {s("")}},
        {"**", {s("**")}},
        {"**never closed", {s("**never closed")}},
        {"ab **cd", {s("ab "), s("**cd")}},
        {"one ` lone", {s("one "), s("` lone")}},
        {"a * b *c*", {s("a * b *c*")}},
        {"****", {s("", kBold)}},
        {"``x", {s("", kCode), s("x")}},
        {"**a * b**", {s("a * b", kBold)}},
        {"***x**", {s("*x", kBold)}},
        {"**`not code`**", {s("`not code`", kBold)}},
        {"`**not bold**`", {s("**not bold**", kCode)}},
        {"**a**`b`c", {s("a", kBold), s("b", kCode), s("c")}},
        {"日本 **語**", {s("日本 "), s("語", kBold)}},
    };
    for (const InlineCase& c : cases) EXPECT_EQ(render_inline(c.text), c.spans) << c.text;
}

// Exactly one following space is removed and none is required, so "#  two blanks" keeps one blank
// and "#Title" works. A tab is not removed. An empty remainder, a longer run of # than the marker,
// or any leading indent all give nullopt.
TEST(StripHeadingTest, Markers) {
    struct Case {
        const char* line;
        const char* marker;
        std::optional<std::string_view> want;
    };
    const std::vector<Case> cases = {
        {"# Title", "#", "Title"},
        {"#Title", "#", "Title"},
        {"#  two blanks", "#", " two blanks"},
        {"#\ttab", "#", "\ttab"},
        {"# ", "#", std::nullopt},
        {"#", "#", std::nullopt},
        {"## Sub", "#", std::nullopt},
        {"## Sub", "##", "Sub"},
        {"### Third", "###", "Third"},
        {"#### four", "###", std::nullopt},
        {"text", "#", std::nullopt},
        {" # indented", "#", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(strip_heading(c.line, c.marker), c.want) << c.line;
}

struct MarkdownCase {
    const char* name;
    const char* text;
    Lines lines;
};

// Code lines inside a fence get two extra spaces and the dim style, with no inline or line rules
// applied. Headings and quotes are not inline-rendered. Quotes become " | " plus the text in
// green. Whitespace-only lines, including U+3000, become empty Lines. A numbered item needs zero
// to three digits before the first ". ". Any leading indent turns off every line rule, but inline
// rendering still applies.
TEST(RenderMarkdownTest, RulesInOrder) {
    const std::vector<MarkdownCase> cases = {
        {"empty text", "", {}},
        {"a final line break adds no line", "a\n", {one("a")}},
        {"CRLF endings", "a\r\n\r\nb\r\n", {one("a"), Line(), one("b")}},
        {"fence lines are not shown, code is dim and indented by two",
         "```rust\n  let x = **y**;\n```\nafter",
         {one("    let x = **y**;", kDim), one("after")}},
        {"an indented fence with a language still opens a block",
         "  ```sh\n# not a heading",
         {one("  # not a heading", kDim)}},
        {"an unclosed block turns every following line into code",
         "```\n- a\n> b\n",
         {one("  - a", kDim), one("  > b", kDim)}},
        {"headings",
         "### Three\n## Two\n# One\n#Tight",
         {one("Three", kYellowBold), one("Two", kYellowBold), one("One", kCyanBold),
          one("Tight", kCyanBold)}},
        {"headings are not inline-rendered", "# **A** `b`", {one("**A** `b`", kCyanBold)}},
        {"not headings", "# \n#\n#### four", {one("# "), one("#"), one("#### four")}},
        {"bullets",
         "- item **b**\n* star\n- ",
         {Line({s("  - ", kGray), s("item "), s("b", kBold)}), Line({s("  * ", kGray), s("star")}),
          Line({s("  - ", kGray), s("")})}},
        {"a dash without a blank is text", "-text", {one("-text")}},
        {"quotes keep their markers", "> say **this**", {one(" | say **this**", kGreen)}},
        {"blank lines", "   \n\t\n\u3000", {Line(), Line(), Line()}},
        {"numbered items",
         "1. one\n12. twelve `x`\n123. many\n. bare",
         {Line({s("  1. ", kGray), s("one")}),
          Line({s("  12. ", kGray), s("twelve "), s("x", kCode)}),
          Line({s("  123. ", kGray), s("many")}), Line({s("  . ", kGray), s("bare")})}},
        {"not numbered items",
         "1234. no\na. no\n1.no",
         {one("1234. no"), one("a. no"), one("1.no")}},
        {"the first \". \" decides", "1 2. x", {one("1 2. x")}},
        {"indentation defeats the line rules",
         "  - item\n  # head\n  > quote\n  1. one",
         {one("  - item"), one("  # head"), one("  > quote"), one("  1. one")}},
        {"indented text is still inline-rendered", "  **b**", {Line({s("  "), s("b", kBold)})}},
    };
    for (const MarkdownCase& c : cases) EXPECT_EQ(render_markdown(c.text), c.lines) << c.name;
}

// Styles live only on spans; every rule, fences included, leaves Line::style at its default.
TEST(RenderMarkdownTest, LinesCarryNoStyleOfTheirOwn) {
    for (const Line& l : render_markdown("# h\n- b\n> q\n1. n\n```\nc\n```\nplain"))
        EXPECT_EQ(l.style, Style());
}

}  // namespace
}  // namespace telmoro::tui::markdown
