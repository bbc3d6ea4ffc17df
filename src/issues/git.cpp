/*
 * Wrappers that start git children through util::run_process: process_options lists each name of
 * kLocationVariables bare in extra_env and then appends the caller's entries, and every runner
 * here starts git with those options. run puts "git -C <dir>" before the arguments, run_here only
 * "git"; the initializer-list overload copies its views into strings and forwards to the vector
 * overload. succeeded and the trimmed helpers only read a finished Output.
 */
#include "issues/git.hpp"

#include "util/utf8.hpp"

namespace telmoro::issues::git {

util::ProcessOptions process_options(const std::vector<std::string>& extra_env) {
    util::ProcessOptions options;
    options.extra_env.reserve(kLocationVariables.size() + extra_env.size());
    // A bare name removes the inherited entry.
    for (const std::string_view name : kLocationVariables) options.extra_env.emplace_back(name);
    options.extra_env.insert(options.extra_env.end(), extra_env.begin(), extra_env.end());
    return options;
}

Result<Output> run(const std::filesystem::path& dir, const std::vector<std::string>& args,
                   const std::vector<std::string>& extra_env) {
    std::vector<std::string> argv;
    // Three extra slots for "git", "-C" and the directory.
    argv.reserve(args.size() + 3);
    argv.emplace_back("git");
    argv.emplace_back("-C");
    argv.emplace_back(dir.string());
    argv.insert(argv.end(), args.begin(), args.end());
    return util::run_process(argv, process_options(extra_env));
}

Result<Output> run(const std::filesystem::path& dir, std::initializer_list<std::string_view> args) {
    std::vector<std::string> list;
    list.reserve(args.size());
    for (const auto arg : args) list.emplace_back(arg);
    return run(dir, list);
}

Result<Output> run_here(const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.emplace_back("git");
    argv.insert(argv.end(), args.begin(), args.end());
    return util::run_process(argv, process_options());
}

// False both when git could not start and when it exited non-zero.
bool succeeded(const Result<Output>& result) { return result && result->success(); }

std::string trimmed_stdout(const Output& output) {
    return std::string(util::trim(output.stdout_text));
}

std::string trimmed_stderr(const Output& output) {
    return std::string(util::trim(output.stderr_text));
}

}  // namespace telmoro::issues::git
