// The new-issue buffer: the seed handed to the editor and the description read back from it.
#pragma once

#include <string>
#include <string_view>

namespace telmoro::tui {

// Three comment lines naming the title, type and priority, then an empty line.
std::string new_issue_seed(std::string_view title, std::string_view issue_type,
                           std::string_view priority);

// Lines starting with "<!--" (after blanks) dropped, CRLF read as LF, blank
// ends trimmed.
std::string description_from_buffer(std::string_view buffer);

}  // namespace telmoro::tui
