// `completion <SHELL>` and the hidden `manpages <DIR>`: both render a fresh
// command tree and need no configuration.
#include "commands/completion_manpages.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "cli/cli.hpp"
#include "cli/completion.hpp"
#include "cli/manpage.hpp"
#include "util/os_error.hpp"
#include "util/stdout.hpp"

namespace telmoro::commands {
namespace {

// Scripts name the program `telmoro` whatever name it was started under.
constexpr std::string_view kProgram = "telmoro";

bool is_dir_at(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Like `mkdir -p`, keeping the system's reason: an existing file fails with
// "File exists", a file on the way with "Not a directory".
Status create_dir_all(const std::filesystem::path& dir) {
    if (dir.empty() || ::mkdir(dir.c_str(), 0777) == 0) return {};
    int err = errno;
    if (err == ENOENT) {
        const std::filesystem::path parent = dir.parent_path();
        if (!parent.empty() && parent != dir) TELMORO_TRY(create_dir_all(parent));
        if (::mkdir(dir.c_str(), 0777) == 0) return {};
        err = errno;
    }
    if (is_dir_at(dir)) return {};
    return fail(util::os_error(err));
}

}  // namespace

Status run_completion(std::string_view shell) {
    const std::optional<cli::Shell> parsed = cli::parse_shell(shell);
    if (!parsed)
        return fail("Unknown shell '" + std::string(shell) +
                    "'. Supported: bash, zsh, fish, powershell, nushell");
    util::write_stdout(cli::completion_script(*parsed, cli::Cli::command(), kProgram));
    return {};
}

Status run_manpages(const std::filesystem::path& dir) {
    TELMORO_TRY(create_dir_all(dir));
    return cli::generate_manpage_recursive(cli::Cli::command(), dir, {});
}

}  // namespace telmoro::commands
