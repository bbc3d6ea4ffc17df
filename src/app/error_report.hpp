// The report printed for a command that ended with an error.
#pragma once

#include <string>

#include "util/error.hpp"

namespace telmoro::app {

// "Error: " with the message, then the causes under "Caused by:", one
// indented unnumbered cause or numbered ones; ends in a line feed.
std::string format_error_report(const Error& error);

}  // namespace telmoro::app
