// Temporary directories and git repositories for tests.
#include "support/temp_git.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace telmoro::test {

namespace {

// Strips only trailing line feeds, carriage returns and spaces, so "abc\n" becomes "abc"; leading
// and inner whitespace stays.
std::string trim_newlines(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

TempDir::TempDir(const std::string& stem) {
    // mkdtemp replaces the six trailing X's of the template in place, which is why the writable
    // buffer tmpl.data() is passed.
    std::string tmpl = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data())) {
        // Canonical, so paths compare equal to what git prints.
        path_ = std::filesystem::canonical(tmpl);
    } else {
        // On failure path_ stays empty, and the destructor takes an empty path as nothing to
        // remove.
        ADD_FAILURE() << "mkdtemp failed for " << tmpl;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // If the variable was unset, old_ stays empty, and the destructor then unsets the variable
    // instead of setting it.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

// old_ is read in the initializer list before the change. If current_path(dir) throws, the object
// is never constructed, so no destructor runs.
ScopedChdir::ScopedChdir(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
    std::error_code ec;
    // With the error_code overload, a directory that has vanished does not make the destructor
    // throw.
    std::filesystem::current_path(old_, ec);
}

// Members initialize in declaration order. dir_ comes first through its default member
// initializer, so dir_.path() is already set when file_ and global_ use it.
IsolatedGitConfig::IsolatedGitConfig()
    : file_(dir_.path() / "gitconfig"),
      nosystem_("GIT_CONFIG_NOSYSTEM", "1"),
      global_("GIT_CONFIG_GLOBAL", (dir_.path() / "gitconfig").string()) {
    // Creates the empty file that GIT_CONFIG_GLOBAL now names.
    std::ofstream(file_).flush();
}

util::ProcessOutput run_git(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                            const std::vector<std::string>& extra_env) {
    // The -c options give every commit a test identity, main as the initial branch, no signing and
    // no hooks, whatever the repository's own configuration says.
    std::vector<std::string> argv = {"git",
                                     "-c",
                                     "user.name=Telmoro Test",
                                     "-c",
                                     "user.email=test@example.com",
                                     "-c",
                                     "init.defaultBranch=main",
                                     "-c",
                                     "commit.gpgsign=false",
                                     "-c",
                                     "core.hooksPath=/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    util::ProcessOptions options;
    options.cwd = cwd;
    options.extra_env = {"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null",
                         "GIT_TERMINAL_PROMPT=0"};
    // The caller's entries are appended after these three; none of the defaults is removed.
    options.extra_env.insert(options.extra_env.end(), extra_env.begin(), extra_env.end());
    auto out = util::run_process(argv, options);
    if (!out) {
        // When git cannot be started, the error's message takes the place of git's standard error,
        // so git() prints it with the failure.
        util::ProcessOutput failed;
        failed.exit_code = 127;
        failed.stderr_text = out.error().message();
        return failed;
    }
    return *out;
}

std::string git(const std::filesystem::path& cwd, const std::vector<std::string>& args) {
    auto out = run_git(cwd, args);
    if (!out.success()) {
        std::string joined;
        // Each argument is preceded by a space, so the message reads "git clone -q ...".
        for (const auto& a : args) joined += " " + a;
        ADD_FAILURE() << "git" << joined << " failed in " << cwd << " (" << out.exit_code << "):\n"
                      << out.stdout_text << out.stderr_text;
    }
    // The trimmed output is returned even after a failure, so the caller always gets a string.
    return trim_newlines(out.stdout_text);
}

TempGitRepo::TempGitRepo(bool initial_commit)
    : origin_(dir_.path() / "origin.git"), work_(dir_.path() / "work") {
    // The bare origin starts on main, and the clone below is made from it.
    git(dir_.path(), {"init", "--bare", "-q", "-b", "main", origin_.string()});
    git(dir_.path(), {"clone", "-q", origin_.string(), work_.string()});
    // The identity is stored in the clone's own config, so git run in this checkout without
    // run_git's -c options still has an author.
    git(work_, {"config", "user.name", "Telmoro Test"});
    git(work_, {"config", "user.email", "test@example.com"});
    if (initial_commit) {
        // -B main makes main the checked-out branch, whatever branch name the clone of the empty
        // origin began with.
        git(work_, {"checkout", "-q", "-B", "main"});
        write_file(work_ / "README.md", "test repository\n");
        git(work_, {"add", "README.md"});
        git(work_, {"commit", "-q", "--no-verify", "-m", "initial"});
        // After the push, origin has main, so later clones start with the initial commit.
        git(work_, {"push", "-q", "origin", "main"});
    }
}

std::filesystem::path TempGitRepo::clone(const std::string& name) const {
    auto path = dir_.path() / name;
    // A new clone with the same identity settings as work; the name must not clash with
    // "origin.git" or "work".
    git(dir_.path(), {"clone", "-q", origin_.string(), path.string()});
    git(path, {"config", "user.name", "Telmoro Test"});
    git(path, {"config", "user.email", "test@example.com"});
    return path;
}

void TempGitRepo::write_file(const std::filesystem::path& path, const std::string& text) {
    // A bare file name has no parent path, so no directories are created for it; existing
    // directories are left as they are.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    // Binary mode writes "\n" as is.
    std::ofstream(path, std::ios::binary) << text;
}

std::string TempGitRepo::read_file(const std::filesystem::path& path) {
    // A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace telmoro::test
