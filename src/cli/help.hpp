// Help screens and usage lines rendered from the command tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_def.hpp"
#include "cli/env_lookup.hpp"

namespace telmoro::cli {

// How an argument is named in messages: "--limit <LIMIT>", "--json", "<ID>", "[IDS]...".
std::string arg_display(const ArgDef& arg);
// The same, with a positional bracketed as required or optional regardless of its definition.
std::string arg_display(const ArgDef& arg, bool required);

// The usage of a help screen, without "Usage: ": `name` is the command path
// as typed ("telmoro create").
std::string help_usage(const CommandDef& cmd, std::string_view name);
// The usage shown for errors once arguments were recognised: the required
// arguments and those in `used` (ids), without the [OPTIONS] summary.
std::string smart_usage(const CommandDef& cmd, std::string_view name,
                        const std::vector<std::string>& used);

// The whole help screen, ending in one line feed.
std::string render_help(const CommandDef& cmd, std::string_view name, const EnvLookup& env);

// "error: {message}", tips, the usage line when given, and the pointer to --help.
std::string format_usage_error(std::string_view message, const std::vector<std::string>& tips,
                               const std::string* usage);

}  // namespace telmoro::cli
