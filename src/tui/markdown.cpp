/*
 * Turns issue text into styled terminal lines using a small Markdown subset. render_markdown
 * splits the text into lines, toggles code fences, and passes every other line to render_line.
 * render_line chooses among heading, bullet, quote, blank and numbered-item forms, and otherwise
 * uses render_inline for **bold** and `code` spans. Lines inside a fence are indented and dimmed,
 * never parsed inline, and the fence lines themselves are dropped.
 */
#include "tui/markdown.hpp"

#include <string>

#include "tui/palette.hpp"
#include "util/utf8.hpp"

namespace telmoro::tui::markdown {

using term::Line;
using term::NamedColor;
using term::Span;
using term::Style;

namespace {

const Style kCodeLine = Style().fg(palette::kDim);
const Style kSubHeading = Style().fg(NamedColor::Yellow).bold();
const Style kTopHeading = Style().fg(NamedColor::Cyan).bold();
const Style kMarker = Style().fg(NamedColor::DarkGray);
const Style kQuote = Style().fg(NamedColor::Green);
const Style kBold = Style().bold();
const Style kCode = Style().fg(palette::kAccent);

// Length of a numbered item's "12. " prefix, or 0 when the line has none.
std::size_t number_prefix(std::string_view line) {
    // Accepts up to three digits before ". ". For "12. Fix", dot is 2 and the prefix length is 4;
    // "1234. x" gives 0.
    const std::size_t dot = line.find(". ");
    if (dot == std::string_view::npos || dot > 3) return 0;
    for (std::size_t i = 0; i < dot; ++i)
        if (line[i] < '0' || line[i] > '9') return 0;
    return dot + 2;
}

Line with_marker(std::string marker, std::string_view rest) {
    Line line(Span(std::move(marker), kMarker));
    for (Span& s : render_inline(rest)) line.spans.push_back(std::move(s));
    return line;
}

Line render_line(std::string_view line) {
    // Longer markers are tried first. strip_heading rejects an extra '#', so "####" matches none
    // of them and falls through to inline text.
    if (auto h = strip_heading(line, "###")) return Line(Span(*h, kSubHeading));
    if (auto h = strip_heading(line, "##")) return Line(Span(*h, kSubHeading));
    if (auto h = strip_heading(line, "#")) return Line(Span(*h, kTopHeading));
    if (line.starts_with("- ")) return with_marker("  - ", line.substr(2));
    if (line.starts_with("* ")) return with_marker("  * ", line.substr(2));
    // Quotes become a single span and are not parsed inline.
    if (line.starts_with("> ")) return Line(Span(" | " + std::string(line.substr(2)), kQuote));
    // Whitespace-only lines become empty lines before the numbered-item check runs.
    if (util::trim(line).empty()) return Line();
    if (const std::size_t n = number_prefix(line); n > 0)
        return with_marker("  " + std::string(line.substr(0, n)), line.substr(n));
    return Line(render_inline(line));
}

}  // namespace

// The space after the marker is optional, so "#Title" is a heading. A bare "#" or "# " yields
// nullopt and renders as plain text.
std::optional<std::string_view> strip_heading(std::string_view line, std::string_view marker) {
    if (!line.starts_with(marker)) return std::nullopt;
    std::string_view rest = line.substr(marker.size());
    if (rest.starts_with('#')) return std::nullopt;
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    return rest;
}

std::vector<Span> render_inline(std::string_view line) {
    std::vector<Span> spans;
    std::string plain;
    auto flush = [&] {
        if (!plain.empty()) spans.emplace_back(std::move(plain));
        plain.clear();
    };
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '*' && i + 1 < line.size() && line[i + 1] == '*') {
            flush();
            const std::size_t close = line.find("**", i + 2);
            // An unclosed marker keeps the rest of the line as plain text, markers included.
            if (close == std::string_view::npos) {
                plain.append(line.substr(i));
                break;
            }
            // "****" gives an empty bold span.
            spans.emplace_back(line.substr(i + 2, close - i - 2), kBold);
            i = close + 2;
        } else if (c == '`') {
            flush();
            const std::size_t close = line.find('`', i + 1);
            if (close == std::string_view::npos) {
                plain.append(line.substr(i));
                break;
            }
            spans.emplace_back(line.substr(i + 1, close - i - 1), kCode);
            i = close + 1;
        } else {
            plain += c;
            ++i;
        }
    }
    flush();
    // The result is never empty: blank input yields one empty span.
    if (spans.empty()) spans.emplace_back("");
    return spans;
}

std::vector<Line> render_markdown(std::string_view text) {
    std::vector<Line> out;
    bool code = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        // The last line may have no newline. A trailing '\r' is removed only from lines that ended
        // with '\n'.
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

        // Fences are found after leading whitespace, and any text after the backticks is ignored.
        // An unclosed fence renders the rest of the text as code.
        if (util::trim_start(line).starts_with("```")) {
            code = !code;
            continue;
        }
        if (code) {
            out.emplace_back(Span("  " + std::string(line), kCodeLine));
            continue;
        }
        out.push_back(render_line(line));
    }
    return out;
}

}  // namespace telmoro::tui::markdown
