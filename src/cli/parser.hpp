// The command-line parser over the command tree. It never prints or exits:
// help, version and usage errors come back as text with a stream and status.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_def.hpp"
#include "cli/env_lookup.hpp"

namespace telmoro::cli {

// What was found for one command, by argument id.
struct ArgMatches {
    // Options and positionals, from the command line, else the environment,
    // else the parser default; absent when none of these gave a value.
    std::map<std::string, std::vector<std::string>, std::less<>> values;
    // Every flag of the command: true when given.
    std::map<std::string, bool, std::less<>> flags;
    // Ids given on the command line, in the order first seen.
    std::vector<std::string> explicit_ids;
    std::string subcommand_name;         // empty when none was chosen
    std::vector<ArgMatches> subcommand;  // the chosen subcommand's matches (zero or one)

    const ArgMatches* sub() const { return subcommand.empty() ? nullptr : &subcommand.front(); }
};

enum class Stream { Stdout, Stderr };

// The parser's own end of the run: help, version or a usage error.
struct ParseExit {
    std::string text;
    Stream stream = Stream::Stdout;
    int code = 0;
};

using ParseOutcome = std::variant<ArgMatches, ParseExit>;

// `args` are the process arguments, the program path first.
ParseOutcome parse_args(const CommandDef& root, const std::vector<std::string>& args,
                        const EnvLookup& env);

// The last path component of the program path, shown in usage lines.
std::string program_name(std::string_view argv0);

// Similar names among `candidates`, least similar first.
std::vector<std::string> similar_names(std::string_view input,
                                       const std::vector<std::string>& candidates);

}  // namespace telmoro::cli
