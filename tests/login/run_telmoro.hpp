// Runs the built binary in a temporary HOME, with standard input given or closed.
#pragma once

#include <sys/stat.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/process.hpp"

namespace telmoro::test {

// A fresh directory under /tmp, removed with everything in it.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& stem) {
        std::string tmpl = "/tmp/" + stem + "-XXXXXX";
        // `mkdtemp` creates the directory and fills in the six X's. If it fails, `path_` stays
        // empty and the destructor removes nothing.
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        // The `error_code` overload keeps the destructor from throwing when removal fails.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // Copying is deleted so two objects can never remove the same directory.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct Outcome {
    // Stays -1 when `run` could not start the process at all.
    int status = -1;
    std::string out;
    std::string err;
};

class TelmoroTest : public ::testing::Test {
protected:
    ScratchDir home_{"telmoro-login-home"};
    ScratchDir bin_{"telmoro-login-bin"};  // stand-in programs, first on PATH
    // Declared after `home_`, which is constructed first; reading `home_.path()` depends on that
    // member order.
    std::filesystem::path cwd_ = home_.path();

    // Config and credentials live under `Library/Application Support/telmoro` inside the temporary
    // home.
    std::filesystem::path dir() const { return home_.path() / "Library" / "Application Support" / "telmoro"; }
    std::filesystem::path config_file() const { return dir() / "config.toml"; }
    std::filesystem::path creds_file(const std::string& alias) const {
        return dir() / (alias + ".credentials.json");
    }

    Outcome run(const std::vector<std::string>& args, std::optional<std::string> input = std::nullopt,
            std::vector<std::string> env = {}) {
        // The root options' variables are unset, not empty, so they cannot leak in.
        std::vector<std::string> argv{"env", "-u", "TELMORO_URL", "-u", "TELMORO_GRPC_URL", TELMORO_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        util::ProcessOptions options;
        options.cwd = cwd_;
        options.stdin_text = std::move(input);
        // Falls back to `/usr/bin:/bin` when PATH is unset. `bin_` comes first, so scripts written
        // by `stand_in` shadow system programs of the same name.
        const char* path = std::getenv("PATH");
        // Fixes the git identity and turns off the system and global git config, so results do not
        // depend on the machine.
        options.extra_env = {"HOME=" + home_.path().string(),
                             "PATH=" + bin_.path().string() + ":" + (path ? path : "/usr/bin:/bin"),
                             "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null",
                             "GIT_AUTHOR_NAME=Tester", "GIT_AUTHOR_EMAIL=t@example.com",
                             "GIT_COMMITTER_NAME=Tester", "GIT_COMMITTER_EMAIL=t@example.com"};
        // The caller's variables are appended after these defaults.
        options.extra_env.insert(options.extra_env.end(), env.begin(), env.end());
        auto r = util::run_process(argv, options);
        // If the process could not start, this records a non-fatal failure and returns an
        // `Outcome` with status -1 and empty output.
        if (!r) {
            ADD_FAILURE() << r.error().message();
            return {};
        }
        return Outcome{r->exit_code, r->stdout_text, r->stderr_text};
    }

    static void write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        // Parent directories are created first. The temporary stream truncates any existing file
        // and flushes when it is destroyed.
        std::ofstream(path, std::ios::binary) << text;
    }
    // A missing or unreadable file yields an empty string.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static unsigned mode_of(const std::filesystem::path& path) {
        struct stat st {};
        // Keeps the permission and special bits, so a file with mode 0600 gives 0600. It returns 0
        // when `stat` fails.
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }

    // A stand-in program on PATH (a shell script).
    void stand_in(const std::string& name, const std::string& script,
                  const std::string& interpreter = "/bin/sh") {
        const auto path = bin_.path() / name;
        write(path, "#!" + interpreter + "\n" + script);
        // `owner_all` (0700) replaces the mode, so the owner can execute the script.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // config.toml with these servers (alias, url, grpc url) and the active one.
    void configure(const std::vector<std::vector<std::string>>& servers, const std::string& active) {
        std::string text = "version = 2\nactive = \"" + active + "\"\n";
        // With no servers, this writes an empty `[servers]` table, the same text the binary leaves
        // after removing its last entry.
        if (servers.empty()) text += "\n[servers]\n";
        // Each inner vector is alias, URL and an optional gRPC URL. A missing gRPC URL is written
        // as an empty string, and `web_url` is always empty.
        for (const auto& s : servers)
            text += "\n[servers." + s[0] + "]\nserver_url = \"" + s[1] + "\"\ngrpc_url = \"" +
                    (s.size() > 2 ? s[2] : "") + "\"\nweb_url = \"\"\n";
        write(config_file(), text);
    }
    void log_in(const std::string& alias, const std::string& token = "tok") {
        // Writes credentials with a fixed refresh token, an expiry far in the future and session
        // id 1, so the binary treats the alias as logged in.
        write(creds_file(alias), "{\"access_token\":\"" + token +
                                     "\",\"refresh_token\":\"r\",\"expires_at\":9999999999,\"session_id\":1}");
    }
};

}  // namespace telmoro::test
