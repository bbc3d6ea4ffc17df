// The small line-based Markdown subset shown in issue texts and comments.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "tui/term/text.hpp"

namespace telmoro::tui::markdown {

// One line (or none, for code fences) per input line: code blocks, three
// heading levels, bullets, quotes, numbered items, inline bold and code.
// Anything else shows as typed.
std::vector<term::Line> render_markdown(std::string_view text);

// Bold ("**…**") and code ("`…`") spans of one line; never empty.
std::vector<term::Span> render_inline(std::string_view line);

// The heading text after `marker` ("#", "##" or "###"), or none when the line
// is not a heading of exactly that level or the heading is empty.
std::optional<std::string_view> strip_heading(std::string_view line, std::string_view marker);

}  // namespace telmoro::tui::markdown
