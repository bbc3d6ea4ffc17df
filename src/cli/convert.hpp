// From the parser's matches to the command values the handlers receive.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cli/cli.hpp"
#include "cli/env_lookup.hpp"
#include "cli/parser.hpp"
#include "util/error.hpp"

namespace telmoro::cli {

// The root value: root options and, when one of the 27 commands was chosen, its value.
Result<Cli> cli_from_matches(ArgMatches& root);

// Parses and converts. A conversion error is reported like a usage error.
std::variant<Cli, ParseExit> parse_command_line(const std::vector<std::string>& args,
                                                const EnvLookup& env);

}  // namespace telmoro::cli
