// Running git: every git child of the program starts here, without the
// repository-location variables that git exports to hooks.
#pragma once

#include <array>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"
#include "util/process.hpp"

namespace telmoro::issues::git {

using Output = util::ProcessOutput;

// git exports these to its hooks; a child that inherited them would work on
// the hook's repository and index instead of the directory it was given (a
// `telmoro sync` from a pre-commit hook would commit the user's staged files).
inline constexpr std::array<std::string_view, 7> kLocationVariables = {
    "GIT_DIR",        "GIT_WORK_TREE",        "GIT_INDEX_FILE",
    "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_PREFIX"};

// The options every git child starts with (the variables above removed from
// the inherited environment), plus `extra_env`. A runner of its own (one
// that streams) starts git with these too.
util::ProcessOptions process_options(const std::vector<std::string>& extra_env = {});

// Runs `git -C <dir> <args...>` and waits for it; standard input closed, both
// streams captured. Fails only when git could not be started; a non-zero exit
// is a result with that exit code. `extra_env` entries are "NAME=value".
Result<Output> run(const std::filesystem::path& dir, const std::vector<std::string>& args,
                   const std::vector<std::string>& extra_env = {});
Result<Output> run(const std::filesystem::path& dir, std::initializer_list<std::string_view> args);

// `git <args...>` in the current directory.
Result<Output> run_here(const std::vector<std::string>& args);

// Whether git could be started and exited with status 0.
bool succeeded(const Result<Output>& result);

// The captured streams with white space removed from both ends.
std::string trimmed_stdout(const Output& output);
std::string trimmed_stderr(const Output& output);

}  // namespace telmoro::issues::git
