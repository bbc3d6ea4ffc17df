// The one way to start a child process: argv only, never a shell.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace telmoro::util {

struct ProcessOutput {
    int exit_code = -1;        // exit status, or 128 + signal number when killed
    bool signaled = false;
    std::string stdout_text;   // as UTF-8, invalid bytes replaced by U+FFFD
    std::string stderr_text;
    // Whether the captured bytes were valid UTF-8 before any replacement.
    bool stdout_valid_utf8 = true;
    bool stderr_valid_utf8 = true;
    bool success() const { return !signaled && exit_code == 0; }
};

struct ProcessOptions {
    std::optional<std::filesystem::path> cwd;
    // Standard input: closed (/dev/null) unless given.
    std::optional<std::string> stdin_text;
    // Extra environment entries ("NAME=value") added to the inherited ones,
    // replacing an inherited entry of the same name; a bare "NAME" removes it.
    std::vector<std::string> extra_env;
    // When false, stdout/stderr are not captured but go to /dev/null.
    bool capture = true;
    // When true, the child inherits this process's stdin/stdout/stderr
    // (an editor run on the user's terminal); overrides the two above.
    bool inherit_stdio = false;
};

// Runs argv[0] (looked up on PATH when it has no slash) and waits for it.
// Fails only when the program could not be started; a non-zero exit is a
// successful result with that exit code.
Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                  const ProcessOptions& options = {});

// Convenience: run_process with a working directory.
Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                  const std::filesystem::path& cwd);

// Looks a program up on PATH; nullopt when not found.
std::optional<std::filesystem::path> find_on_path(const std::string& program);

// The system's own text of a run_process start failure, e.g.
// "No such file or directory (os error 2)", without "Failed to run '…': ".
std::string start_error_text(const Error& error);

}  // namespace telmoro::util
