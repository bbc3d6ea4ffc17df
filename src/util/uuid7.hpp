// Time-ordered version-7 UUIDs.
#pragma once

#include <string>

namespace telmoro::util {

// Lower-case hyphenated text form, e.g. "0193b6c2-7f3e-7a2b-9c1d-3e4f5a6b7c8d".
std::string uuid7();

}  // namespace telmoro::util
