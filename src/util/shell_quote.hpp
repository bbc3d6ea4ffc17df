// Quoting of words for a POSIX shell, for commands printed for the user to paste.
#pragma once

#include <string>
#include <string_view>

namespace telmoro::util {

// `word` as it is when it holds only [A-Za-z0-9_./-] (and is not empty),
// else in single quotes with each ' written as '\''. Pasting the result runs
// nothing and names exactly `word`.
std::string shell_quote(std::string_view word);

}  // namespace telmoro::util
