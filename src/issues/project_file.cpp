// The project file and the repository root.
#include "issues/project_file.hpp"

#include <fmt/format.h>

#include <map>
#include <string>
#include <system_error>

#include "issues/branch_name.hpp"
#include "issues/git.hpp"
#include "util/atomic_file.hpp"
#include "util/utf8.hpp"

namespace telmoro::local_issues {

// When the current directory cannot be read, the cache is neither consulted nor filled, and git is
// asked every time.
std::optional<std::filesystem::path> find_git_root() {
    // A command asks several times; each git start costs milliseconds. A found
    // root is remembered per working directory (a failure is asked again).
    static std::map<std::string, std::filesystem::path> known;
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    if (!ec) {
        if (auto it = known.find(cwd); it != known.end()) return it->second;
    }
    auto out = issues::git::run_here({"rev-parse", "--show-toplevel"});
    if (!out || !out->success()) return std::nullopt;
    // The runner replaces invalid bytes with U+FFFD; such a path is unusable.
    if (out->stdout_text.find("\xEF\xBF\xBD") != std::string::npos) return std::nullopt;
    // Trimming drops the newline git prints after the path.
    auto root = util::trim(out->stdout_text);
    if (root.empty()) return std::nullopt;
    std::filesystem::path found{std::string(root)};
    if (!ec) known.emplace(cwd, found);
    return found;
}

}  // namespace telmoro::local_issues

namespace telmoro::issues {

namespace {

constexpr std::string_view kSyncBranchKey = "sync-branch:";
constexpr std::string_view kIssuePrefixKey = "issue-prefix:";

}  // namespace

// For `  "abc"  ` the result is abc; `"abc'` keeps both quotes, and a lone `"` stays, since it
// needs two characters. Only the outermost pair is removed.
std::string unquote(std::string_view text) {
    auto t = util::trim(text);
    if (t.size() >= 2 && t.front() == t.back() && (t.front() == '"' || t.front() == '\'')) {
        t = t.substr(1, t.size() - 2);
    }
    return std::string(t);
}

// Looks only under .telmoro; an error while checking counts as absent.
std::optional<std::filesystem::path> find_config_path(const std::filesystem::path& root) {
    auto path = root / ".telmoro" / "config.yaml";
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return path;
    return std::nullopt;
}

Result<init::TelmoroConfig> parse_telmoro_config_text(std::string_view text,
                                                      const std::filesystem::path& path) {
    init::TelmoroConfig config;
    std::size_t start = 0;
    // The sentinel start = size + 1 lets a last line without a newline be read, and empty text is
    // read as one empty line.
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
        start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        // Handles files with CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = util::trim(line);
        if (line.empty() || line.front() == '#') continue;
        // Keys match only at the start of a trimmed line, with or without a space after the colon.
        // A later sync-branch line replaces an earlier one, even with an empty value; unknown
        // lines are ignored.
        if (line.starts_with(kSyncBranchKey)) {
            config.sync_branch = unquote(line.substr(kSyncBranchKey.size()));
        } else if (line.starts_with(kIssuePrefixKey)) {
            // An empty value does not clear a prefix set by an earlier line.
            if (auto prefix = unquote(line.substr(kIssuePrefixKey.size())); !prefix.empty()) {
                config.issue_prefix = std::move(prefix);
            }
        }
    }
    if (config.sync_branch.empty()) {
        return fail(fmt::format("Missing 'sync-branch' in {}", path.string()));
    }
    // The file arrives with a clone: a name that git would read as an option,
    // or that leads out of the worktree directory, must go no further.
    if (!is_valid_branch_name(config.sync_branch)) {
        return fail(
            fmt::format("Invalid 'sync-branch' in {}: not a valid git branch name", path.string()));
    }
    return config;
}

std::string default_issue_prefix() {
    auto root = local_issues::find_git_root();
    if (!root) return "project";
    std::string name = root->filename().string();
    // An empty name falls back to "project", as does one that is not valid UTF-8.
    if (name.empty() || !util::is_valid_utf8(name)) return "project";
    return name;
}

Result<init::TelmoroConfig> parse_telmoro_config(const std::filesystem::path& path) {
    auto text = util::read_file(path);
    if (!text) return fail(std::move(text).error());
    if (!util::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
    auto config = parse_telmoro_config_text(*text, path);
    // The default fills in only when parsing succeeded; the text parser itself leaves the prefix
    // empty.
    if (config && config->issue_prefix.empty()) config->issue_prefix = default_issue_prefix();
    return config;
}

Result<init::TelmoroConfig> get_telmoro_config() {
    auto root = local_issues::find_git_root();
    if (!root) return fail("Not inside a git repository");
    auto path = find_config_path(*root);
    if (!path) return fail("Not initialized. Run `telmoro init` first.");
    return parse_telmoro_config(*path);
}

}  // namespace telmoro::issues
