// How show and comment list print issues and comments for people, and show's pretty JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "issues/issue.hpp"

namespace telmoro::issues::commands {

// The lines of a text: split at line feeds, a carriage return just before
// one dropped with it; a final line feed starts no further line.
std::vector<std::string_view> text_lines(std::string_view text);

// The stored object form, pretty-printed with two-space indentation, and a
// line feed.
std::string format_issue_pretty_json(const Issue& issue);
// "<glyph> <id> <title> [<P>] <type>\n".
std::string format_issue_short(const Issue& issue);
// The header, the labelled lines and the sections that apply.
std::string format_issue_long(const Issue& issue);

}  // namespace telmoro::issues::commands
