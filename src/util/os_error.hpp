// Errors made from errno, worded as the operating system words them.
#pragma once

#include <string>

#include "util/error.hpp"

namespace telmoro::util {

// "No such file or directory (os error 2)"
std::string os_error_text(int err);
Error os_error(int err);
// The current errno.
Error last_os_error();

}  // namespace telmoro::util
