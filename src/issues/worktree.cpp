// The sync worktree and its issue file.
#include "issues/worktree.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <system_error>

#include "issues/git.hpp"
#include "issues/project_file.hpp"
#include "util/os_error.hpp"

namespace telmoro::issues {

namespace {

constexpr std::string_view kNotInitialized = "Not initialized. Run `telmoro init` first.";

// The sync branch is shared, so a clone can bring committed links: the
// directory and the file must be what they seem, never a link to elsewhere.
Status ensure_real_directory(const std::filesystem::path& dir) {
    // lstat does not follow links, so a link, even one to a directory, is refused below.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return fail(fmt::format("Refusing to use {}: not a directory", dir.string()));
    }
    // Only a missing entry leads to creation; create_directories also creates missing parents.
    if (errno != ENOENT) return fail(util::last_os_error());
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(util::os_error(ec.value()));
    return {};
}

Status ensure_regular_file(const std::filesystem::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno != ENOENT) return fail(util::last_os_error());
        // O_EXCL with O_NOFOLLOW creates only when nothing is there and never through a link; the
        // descriptor is closed at once because only an empty file is wanted.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return {};
        }
        if (errno != EEXIST) return fail(util::last_os_error());
        // Another command created it meanwhile: check what is there now.
        if (::lstat(file.c_str(), &st) != 0) return fail(util::last_os_error());
    }
    // Reached both when the first lstat succeeded and after a concurrent creation; a link,
    // directory or FIFO is refused.
    if (!S_ISREG(st.st_mode)) {
        return fail(fmt::format("Refusing to use {}: not a regular file", file.string()));
    }
    return {};
}

}  // namespace

std::filesystem::path common_git_dir(const std::filesystem::path& root) {
    const std::filesystem::path dot_git = root / ".git";
    struct stat st {};
    // The ordinary checkout needs no git start.
    if (::stat(dot_git.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return dot_git;
    // Cached per root string for the life of the process, so git runs at most once per root that
    // succeeds.
    static std::map<std::string, std::filesystem::path> known;
    if (auto it = known.find(root.string()); it != known.end()) return it->second;
    auto out = git::run(root, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
    // Failures fall back to `<root>/.git` and are not cached, so a later call asks git again.
    if (!out || !out->success() || !out->stdout_valid_utf8) return dot_git;
    const std::string dir = git::trimmed_stdout(*out);
    if (dir.empty()) return dot_git;
    return known.emplace(root.string(), std::filesystem::path(dir)).first->second;
}

std::filesystem::path worktree_path(const std::filesystem::path& root, std::string_view branch) {
    // For example, root /r with an ordinary `.git` directory and branch "sync" gives
    // /r/.git/telmoro-worktrees/sync; a branch "a/b" nests one directory deeper.
    return common_git_dir(root) / "telmoro-worktrees" / std::filesystem::path(branch);
}

std::optional<std::filesystem::path> resolve_worktree_dir(const std::filesystem::path& root,
                                                          std::string_view branch) {
    auto dir = worktree_path(root, branch);
    std::error_code ec;
    // An error while checking, such as a permission failure, counts as absent.
    if (std::filesystem::exists(dir, ec)) return dir;
    return std::nullopt;
}

Result<std::filesystem::path> ensure_worktree_jsonl(const std::filesystem::path& worktree) {
    auto dir = worktree / ".telmoro";
    // The directory is checked before the file, so the file's path is never resolved through a
    // linked `.telmoro`.
    TELMORO_TRY(ensure_real_directory(dir));
    auto file = dir / "issues.jsonl";
    TELMORO_TRY(ensure_regular_file(file));
    return file;
}

Result<std::filesystem::path> resolve_worktree_jsonl_path() {
    auto root = local_issues::find_git_root();
    // Lookup order: git root, config path, parsed config, its sync branch's worktree.
    if (!root) return fail("Not inside a git repository");
    auto config_path = find_config_path(*root);
    if (!config_path) return fail(std::string(kNotInitialized));
    auto config = parse_telmoro_config(*config_path);
    if (!config) return fail(std::move(config).error());
    auto worktree = resolve_worktree_dir(*root, config->sync_branch);
    // A missing config and a missing worktree give the same not-initialized message.
    if (!worktree) return fail(std::string(kNotInitialized));
    return ensure_worktree_jsonl(*worktree);
}

}  // namespace telmoro::issues
