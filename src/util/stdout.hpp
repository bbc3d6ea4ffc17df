// Standard output of results: every write checked, the first failure kept
// for the end of the command, so a result that never arrived is not success.
#pragma once

#include <string_view>

namespace telmoro::util {

// Writes `text` to standard output at once (unbuffered, so it comes before
// anything printed on standard error later). After a failure nothing more is
// written.
void write_stdout(std::string_view text);

// The errno of the first failed write to standard output, 0 when none.
int stdout_error();

}  // namespace telmoro::util
