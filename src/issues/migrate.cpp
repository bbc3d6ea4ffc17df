/*
 * Moves the issues of the sync branch named in the project file onto kNewBranch, then points the
 * project file at that branch. run_migrate_morsk drives every step in a fixed order: it finds the
 * project file, reads the legacy issue text, creates the new worktree, writes and commits the
 * text, pushes, and rewrites the config last, so any earlier failure leaves the config still
 * naming the old branch. The legacy text comes from the old worktree on disk when there is one,
 * otherwise from the old branch through `git show`. The hook-scanning functions are public and
 * independent: after a successful migration they only warn on standard error about hooks that
 * still call `mzk`.
 */
#include "issues/migrate.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include "issues/git.hpp"
#include "issues/init.hpp"
#include "issues/origin.hpp"
#include "issues/project_file.hpp"
#include "issues/worktree.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/shell_quote.hpp"
#include "util/utf8.hpp"

namespace telmoro::migrate {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNewBranch = init::kDefaultSyncBranch;
// Relative to a worktree's top; also used as the path half of git's `<branch>:<path>` form in
// read_legacy_issues.
constexpr std::string_view kLegacyFile = ".morsk/issues.jsonl";

// Writes the bytes unformatted, so braces in branch names or git messages need no escaping; all
// progress and reports go to standard error.
void print_err(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// Any error while checking (permission, say) counts as absent.
bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// An already existing directory is not an error; a failure becomes the message for its errno
// value.
Status create_dirs(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(util::os_error(ec.value()));
    return {};
}

// Stands in for the issue count. For "a\n\n  \nb\n" the lines are "a", "", "  " and "b", so the
// result is 2; the final newline adds no line.
std::size_t count_nonblank_lines(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        if (!util::trim(text.substr(0, nl)).empty()) ++count;
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return count;
}

// Tries telmoro-worktrees before morsk-worktrees. A branch name with slashes becomes nested
// directories, e.g. "a/b" gives `<git dir>/morsk-worktrees/a/b`.
std::optional<fs::path> find_old_worktree(const fs::path& root, std::string_view old_branch) {
    for (const char* dir : {"telmoro-worktrees", "morsk-worktrees"}) {
        fs::path candidate = issues::common_git_dir(root) / dir / fs::path(old_branch);
        if (path_exists(candidate)) return candidate;
    }
    return std::nullopt;
}

// The file on disk wins, so uncommitted edits in the old worktree are carried over. Without a
// worktree, or without the file in it, the committed version is read instead, and both routes
// refuse text that is not UTF-8.
Result<std::string> read_legacy_issues(const fs::path& root, std::string_view old_branch,
                                       const std::optional<fs::path>& old_worktree) {
    if (old_worktree && path_exists(*old_worktree / kLegacyFile)) {
        auto text = util::read_file(*old_worktree / kLegacyFile);
        if (!text) return fail(std::move(text).error());
        if (!util::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
        return std::move(*text);
    }
    print_err("Worktree not found locally, reading from git ref...\n");
    // --end-of-options keeps a branch name that begins with '-' from being read as an option.
    auto show = issues::git::run(root, {"show", "--end-of-options",
                                        fmt::format("{}:{}", old_branch, kLegacyFile)});
    if (!show) return fail(std::move(show).error());
    if (!show->success()) {
        return fail(fmt::format("Cannot read .morsk/issues.jsonl from branch '{}': {}", old_branch,
                                issues::git::trimmed_stderr(*show)));
    }
    if (!show->stdout_valid_utf8) return fail("stream did not contain valid UTF-8");
    return std::move(show->stdout_text);
}

bool ref_exists(const fs::path& root, std::string_view ref) {
    return issues::git::succeeded(
        issues::git::run(root, {"rev-parse", "--verify", "--end-of-options", ref}));
}

Status create_new_worktree(const fs::path& root, const fs::path& worktree) {
    const bool local = ref_exists(root, kNewBranch);
    const std::string remote_branch = fmt::format("origin/{}", kNewBranch);
    // Both refs are looked up before `worktree prune`, which clears registrations of worktrees
    // whose directories are gone so that `worktree add` does not refuse the branch or path.
    const bool remote = ref_exists(root, remote_branch);
    (void)issues::git::run(root, {"worktree", "prune"});

    // Neither ref exists, so the new branch starts with no history.
    if (!local && !remote) return init::add_orphan_worktree(root, kNewBranch, worktree);
    // Placeholder only; both branches below assign the real result.
    Result<issues::git::Output> add = fail("");
    if (local) {
        add = issues::git::run(root, {"worktree", "add", "--end-of-options", worktree.string(),
                                      kNewBranch});
    } else {
        (void)issues::git::run(root, {"fetch", "--end-of-options", "origin", kNewBranch});
        // The fetch result above is ignored: if it fails, the add still uses whatever
        // origin/<branch> already points at. `-b` creates the local branch at that commit.
        add = issues::git::run(root, {"worktree", "add", "-b", kNewBranch, "--end-of-options",
                                      worktree.string(), remote_branch});
    }
    if (!add) return fail(std::move(add).error());
    if (!add->success()) return fail(fmt::format("git worktree add failed: {}", add->stderr_text));
    return {};
}

// Stages only the issue file. `diff --cached --quiet` exits 0 when nothing is staged (the branch
// already held the same text), and that case returns success without a commit. --no-verify keeps
// the repository's hooks from running on this commit.
Status commit_copy(const fs::path& worktree, std::size_t count, std::string_view old_branch) {
    auto add = issues::git::run(worktree, {"add", "--end-of-options", ".telmoro/issues.jsonl"});
    if (!add) return fail(std::move(add).error());
    if (!add->success()) return fail(fmt::format("git add failed: {}", add->stderr_text));
    auto staged = issues::git::run(worktree, {"diff", "--cached", "--quiet"});
    if (!staged) return fail(std::move(staged).error());
    if (staged->success()) return {};
    auto commit = issues::git::run(
        worktree, {"commit", "--no-verify", "-m",
                   fmt::format("telmoro migrate: copy {} issues from {}", count, old_branch)});
    if (!commit) return fail(std::move(commit).error());
    if (!commit->success()) return fail(fmt::format("git commit failed: {}", commit->stderr_text));
    return {};
}

void print_report(std::string_view old_branch, std::size_t count,
                  const std::optional<fs::path>& old_worktree) {
    // Without a found worktree the hint names the legacy location under .git.
    const std::string old_path = old_worktree
        ? old_worktree->string()
        : fmt::format(".git/morsk-worktrees/{}", old_branch);
    // Branch names may hold shell syntax such as $(...): the hints are quoted
    // so that pasting one touches only what it names.
    const std::string branch = util::shell_quote(old_branch);
    std::string text = "\nMigration complete!\n";
    text += fmt::format("  Old branch:  {}\n  New branch:  {}\n  Issues:      {}\n", old_branch,
                        kNewBranch, count);
    text += fmt::format("  Config:      .telmoro/config.yaml\n  Worktree:    .git/telmoro-worktrees/{}\n",
                        kNewBranch);
    text += "\nWhen you've verified the migration worked, clean up the old branch:\n\n";
    // The path is quoted as well as the branch, since it is built from the branch name.
    text += fmt::format("  # Remove old worktree\n  rm -rf {}\n  git worktree prune\n",
                        util::shell_quote(old_path));
    text += fmt::format("\n  # Delete old branch locally and remotely\n  git branch -D {}\n"
                        "  git push origin --delete {}\n", branch, branch);
    text += "\n  # Remove legacy .morsk/config.yaml if present\n  rm -f .morsk/config.yaml\n";
    print_err(text);
}

}  // namespace

// Expects a trimmed line and matches `mzk` only as a space-separated word: "mzk sync", "run mzk
// now" and "exec mzk" match; "/usr/bin/mzk sync", a lone "mzk" or "mzkx" do not.
bool line_calls_mzk(std::string_view line) {
    if (line.starts_with('#')) return false;
    return line.find(" mzk ") != std::string_view::npos || line.starts_with("mzk ") ||
           line.ends_with(" mzk");
}

// A missing or unreadable directory, an iteration error, an unreadable file or a file that is not
// UTF-8 is skipped without a message. Results are appended to `findings`, never cleared, and each
// file is reported at most once because the scan stops at its first matching line.
void scan_hooks_dir(const fs::path& dir, std::string_view name_prefix,
                    std::vector<std::string>& findings) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || type_ec) continue;
        auto text = util::read_file(it->path());
        if (!text || !util::is_valid_utf8(*text)) continue;
        std::string_view rest = *text;
        while (true) {
            const auto nl = rest.find('\n');
            // Each line is trimmed before the test, so leading indentation and a trailing '\r' do
            // not hide a call.
            if (line_calls_mzk(util::trim(rest.substr(0, nl)))) {
                findings.push_back(fmt::format("{}{}", name_prefix,
                                               util::lossy_utf8(it->path().filename().string())));
                break;
            }
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
    }
}

// Git's own hooks are listed first by bare file name, then Husky's with a ".husky/" prefix;
// nothing is printed when neither has a match.
void warn_legacy_hooks(const fs::path& root) {
    std::vector<std::string> findings;
    scan_hooks_dir(issues::common_git_dir(root) / "hooks", "", findings);
    scan_hooks_dir(root / ".husky", ".husky/", findings);
    if (findings.empty()) return;
    std::string text = "\nWarning: Found legacy 'mzk' commands in git hooks:\n";
    for (const auto& finding : findings) text += fmt::format("  {}\n", finding);
    text += "Replace 'mzk' with 'telmoro' in these hooks.\n";
    print_err(text);
}

Status run_migrate_morsk() {
    const auto root = local_issues::find_git_root();
    if (!root) return fail("Not inside a git repository.");
    fs::path config_path = *root / ".telmoro" / "config.yaml";
    // The .telmoro file is preferred; the legacy .morsk file is only read, and the result is
    // always written back under .telmoro.
    if (!path_exists(config_path)) config_path = *root / ".morsk" / "config.yaml";
    if (!path_exists(config_path)) {
        return fail("No .telmoro/config.yaml or .morsk/config.yaml found. Run `telmoro init` first.");
    }
    auto config = issues::parse_telmoro_config(config_path);
    if (!config) return fail(std::move(config).error());
    const std::string old_branch = config->sync_branch;
    // Running again after a successful migration ends here as a success.
    if (old_branch == kNewBranch) {
        print_err(fmt::format("Already on sync branch '{}'. Nothing to migrate.\n", kNewBranch));
        return {};
    }
    print_err(fmt::format("Migrating from sync branch '{}' to '{}'...\n", old_branch, kNewBranch));

    const auto old_worktree = find_old_worktree(*root, old_branch);
    auto content = read_legacy_issues(*root, old_branch, old_worktree);
    if (!content) return fail(std::move(content).error());
    const std::size_t count = count_nonblank_lines(*content);
    print_err(fmt::format("Found {} issues in old sync branch.\n", count));

    const fs::path worktree = init::worktree_path(*root, kNewBranch);
    // A leftover worktree from an earlier run is refused rather than overwritten.
    if (path_exists(worktree)) {
        return fail(fmt::format(
            "Worktree already exists at {}. Remove it first if you want to re-migrate.",
            worktree.string()));
    }
    // The worktree's parent directory must exist before git places the worktree in it.
    TELMORO_TRY(create_dirs(worktree.parent_path()));
    TELMORO_TRY(create_new_worktree(*root, worktree));

    // The legacy text is copied as it is: not parsed, sorted or normalised.
    auto issue_file = issues::ensure_worktree_jsonl(worktree);
    if (!issue_file) return fail(std::move(issue_file).error());
    // Replaces whatever issue file the branch already had with the legacy text as one atomic
    // rename.
    TELMORO_TRY(util::write_file_atomic(*issue_file, *content));
    TELMORO_TRY(commit_copy(worktree, count, old_branch));

    // access_from lets a relative origin URL resolve from the repository root, because the push
    // runs inside the worktree.
    auto push =
        issues::origin::run(issues::origin::access_from(*root), worktree,
                            {"push", "-u", "--end-of-options", "origin", std::string(kNewBranch)});
    // Only a failure to run git at all aborts; a refused push is a warning, and the local commit
    // stays for a later push.
    if (!push) return fail(std::move(push).error());
    if (!push->success()) {
        print_err(fmt::format("Warning: push failed (you can push manually later):\n  {}\n",
                              issues::git::trimmed_stderr(*push)));
    }

    TELMORO_TRY(create_dirs(*root / ".telmoro"));
    // The issue prefix carries over; parse_telmoro_config has already replaced an empty prefix
    // with the default, so the written file always sets one.
    const init::TelmoroConfig updated{std::string(kNewBranch), config->issue_prefix};
    TELMORO_TRY(util::write_file_atomic(*root / ".telmoro" / "config.yaml",
                                        init::project_file_text(updated)));
    warn_legacy_hooks(*root);
    print_report(old_branch, count, old_worktree);
    return {};
}

}  // namespace telmoro::migrate
