// Running git on a directory: `git -C <dir> ...`, standard input closed, both streams captured.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"
#include "util/process.hpp"

namespace telmoro::issues::git {

using Output = util::ProcessOutput;

// Runs `git -C <dir> <args...>` and waits for it. Fails only when git could not
// be started; a non-zero exit is a result with that exit code.
Result<Output> run(const std::filesystem::path& dir, const std::vector<std::string>& args);
Result<Output> run(const std::filesystem::path& dir, std::initializer_list<std::string_view> args);

// Whether git could be started and exited with status 0.
bool succeeded(const Result<Output>& result);

// The captured streams with white space removed from both ends.
std::string trimmed_stdout(const Output& output);
std::string trimmed_stderr(const Output& output);

}  // namespace telmoro::issues::git
