// Environment access for the parser and the help screens, replaceable in tests.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace telmoro::cli {

// The value of a variable, or none when it is unset (an empty value is a value).
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

EnvLookup process_env();

}  // namespace telmoro::cli
