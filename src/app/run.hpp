// The process around one command: parse, gate, dispatch, report.
#pragma once

namespace telmoro::app {

// Returns the process exit status (0, 1, 2 or 101).
int run(int argc, char** argv);

}  // namespace telmoro::app
