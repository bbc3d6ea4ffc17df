// Temporary directories and git repositories for tests: a bare `origin`,
// clones with their own user config, git run without the developer's config.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/process.hpp"

namespace telmoro::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it.
class TempDir {
  public:
    explicit TempDir(const std::string& stem = "telmoro-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Sets (or with nullopt unsets) an environment variable; restores it after.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// Changes the working directory; restores it after.
class ScopedChdir {
  public:
    explicit ScopedChdir(const std::filesystem::path& dir);
    ~ScopedChdir();
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

  private:
    std::filesystem::path old_;
};

// For the guard's lifetime git (also when run by the code under test) reads
// no system or global configuration: GIT_CONFIG_NOSYSTEM=1 and
// GIT_CONFIG_GLOBAL pointing at an empty file of its own.
class IsolatedGitConfig {
  public:
    IsolatedGitConfig();
    const std::filesystem::path& global_config() const { return file_; }

  private:
    TempDir dir_{"telmoro-gitconfig"};
    std::filesystem::path file_;
    ScopedEnv nosystem_;
    ScopedEnv global_;
};

// Runs `git <args>` in `cwd` with a test identity and no outside config.
util::ProcessOutput run_git(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                            const std::vector<std::string>& extra_env = {});
// Runs git and records a test failure (with git's output) when it fails;
// returns the trimmed standard output.
std::string git(const std::filesystem::path& cwd, const std::vector<std::string>& args);

// A bare repository `origin.git` and a clone `work` of it, inside one
// temporary directory, the clone with user.name/user.email set.
class TempGitRepo {
  public:
    // `initial_commit`: make and push one commit on `main`.
    explicit TempGitRepo(bool initial_commit = true);

    const std::filesystem::path& root() const { return dir_.path(); }
    const std::filesystem::path& origin() const { return origin_; }
    const std::filesystem::path& work() const { return work_; }

    // Another clone of origin (a second machine), beside `work`.
    std::filesystem::path clone(const std::string& name) const;

    // Writes a file (creating directories) relative to a checkout.
    static void write_file(const std::filesystem::path& path, const std::string& text);
    static std::string read_file(const std::filesystem::path& path);

  private:
    TempDir dir_{"telmoro-git"};
    std::filesystem::path origin_;
    std::filesystem::path work_;
};

}  // namespace telmoro::test
