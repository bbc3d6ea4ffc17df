// Running the built binary against a temporary HOME whose config.toml has one
// server, in a repository whose sync worktree `init` made.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "issues/issue.hpp"

namespace telmoro::test {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};
// Prints a run for assertion messages.
std::ostream& operator<<(std::ostream& os, const Outcome& run);

struct RunOptions {
    std::optional<std::string> stdin_text = {};
    // "NAME=value" or "NAME" to remove; replaces an earlier entry of that name.
    std::vector<std::string> env = {};
    std::optional<std::filesystem::path> cwd = {};
};

// Port 9 (discard) on the loopback: nothing answers there.
inline constexpr std::string_view kNoServer = "http://127.0.0.1:9";

// An issue whose timestamps are fixed in the past, so that a change of
// `updated_at` shows.
issues::Issue make_issue(std::string id, std::string title,
                         std::string updated_at = "2020-01-01T00:00:00Z");

// Where telmoro keeps its configuration under `home`.
std::filesystem::path config_dir(const std::filesystem::path& home);
// config.toml with the one server "local" (active), its gRPC at `grpc_url`.
void write_config(const std::filesystem::path& home, std::string_view grpc_url = kNoServer);

std::filesystem::path sync_worktree(const std::filesystem::path& checkout, std::string_view branch);
std::filesystem::path sync_issue_file(const std::filesystem::path& checkout, std::string_view branch);

// Runs `binary args` in `cwd` (unless options.cwd) with HOME=home, git
// without outside configuration, and none of the variables that would point
// telmoro or git elsewhere; options.env comes last.
Outcome run_telmoro(const std::filesystem::path& binary, const std::filesystem::path& home,
                    const std::filesystem::path& cwd, const std::vector<std::string>& args,
                    const RunOptions& options = {});

}  // namespace telmoro::test
