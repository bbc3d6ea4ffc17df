// Manual pages (roff, section 1) rendered from the command tree.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_def.hpp"
#include "util/error.hpp"

namespace telmoro::cli {

struct ManpageMeta {
    std::string title;
    std::string section = "1";
    std::string date;
    std::string source;
    std::string manual;
};

// Text safe in a roff text line: backslashes, hyphens and non-ASCII
// characters escaped, and a leading "." or "'" kept from being a request.
std::string roff_escape(std::string_view text);

// The page of `cmd`, whose command line is `names` ("telmoro", "comment", "add").
std::string render_manpage(const CommandDef& cmd, const std::vector<std::string>& names,
                           const ManpageMeta& meta);

// Writes the page of `cmd` into `dir`, named after `parents` and `cmd`
// ("telmoro-comment-add.1"), then those of its visible subcommands; stops at
// the first failure.
Status generate_manpage_recursive(const CommandDef& cmd, const std::filesystem::path& dir,
                                  const std::vector<std::string>& parents);

}  // namespace telmoro::cli
