/*
 * Sets up telmoro in a git repository. run_init finds the repository root; when a project config
 * is found, reinit reads it and restores a missing, unlinked or broken sync worktree, and
 * otherwise fresh_init validates or asks for a prefix and sync branch, writes
 * .telmoro/config.yaml, creates the worktree, seeds and commits issues.jsonl and pushes the branch
 * to origin. setup_worktree chooses how to create the worktree from whether the branch exists
 * locally, on origin or neither, ending in an orphan branch. Results print as one JSON object on
 * standard output or as text on standard error.
 */
#include "issues/init.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "issues/branch_name.hpp"
#include "issues/git.hpp"
#include "issues/import_merge.hpp"
#include "issues/issue_json.hpp"
#include "issues/jsonl.hpp"
#include "issues/migrate.hpp"
#include "issues/origin.hpp"
#include "issues/store.hpp"
#include "issues/worktree.hpp"
#include "issues/worktree_link.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/prompt.hpp"
#include "util/stdout.hpp"
#include "util/utf8.hpp"

namespace telmoro::init {
namespace {

namespace fs = std::filesystem;

// Relative to the worktree root; git add and the carry-over both resolve it there.
constexpr std::string_view kIssueFile = ".telmoro/issues.jsonl";
constexpr std::string_view kLegacyBranches[] = {"morsk-sync", "morsk-metadata"};

// No newline is added; callers include their own.
void print_err(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// create_directories also succeeds when the directory already exists, so repeated calls do not
// fail.
Status create_dirs(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(util::os_error(ec.value()));
    return {};
}

// An error while checking, such as a permission failure, counts as absent.
bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Whether `ref` resolves; a git that cannot start is the error.
Result<bool> ref_exists(const fs::path& root, std::string_view ref) {
    // --end-of-options keeps a ref starting with "-" from being read as an option; a non-zero exit
    // just means the ref does not resolve.
    auto out = issues::git::run(root, {"rev-parse", "--verify", "--end-of-options", ref});
    if (!out) return fail(std::move(out).error());
    return out->success();
}

Status worktree_add_failed(const issues::git::Output& out) {
    return fail(fmt::format("git worktree add failed: {}", out.stderr_text));
}

// HEAD^{commit} does not resolve while HEAD names a branch with no commit yet.
Result<bool> head_is_unborn(const fs::path& root) {
    auto head = ref_exists(root, "HEAD^{commit}");
    if (!head) return fail(std::move(head).error());
    return !*head;
}

// A parentless commit of the empty tree; its hash.
Result<std::string> empty_tree_commit(const fs::path& root) {
    // Hashing /dev/null as a tree with -w writes the empty tree object and prints its hash, which
    // commit-tree then wraps in a commit without parents.
    auto tree = issues::git::run(root, {"hash-object", "-t", "tree", "-w", "/dev/null"});
    if (!tree) return fail(std::move(tree).error());
    if (!tree->success()) return fail(fmt::format("git hash-object failed: {}", tree->stderr_text));
    auto commit = issues::git::run(root, {"commit-tree", "-m", "telmoro init: empty start",
                                          issues::git::trimmed_stdout(*tree)});
    if (!commit) return fail(std::move(commit).error());
    if (!commit->success())
        return fail(fmt::format("git commit-tree failed: {}", commit->stderr_text));
    return issues::git::trimmed_stdout(*commit);
}

// The sync branch of a legacy setup, when one exists locally or on origin.
std::optional<std::string> probe_legacy_branch(const fs::path& root) {
    // Any git start failure ends the probe with nothing found rather than an error; for each name
    // the local ref is checked before origin/<name>.
    for (const std::string_view name : kLegacyBranches) {
        auto local = ref_exists(root, name);
        if (!local) return std::nullopt;
        if (*local) return std::string(name);
        auto remote = ref_exists(root, fmt::format("origin/{}", name));
        if (!remote) return std::nullopt;
        if (*remote) return std::string(name);
    }
    return std::nullopt;
}

// A prefix from the command line is validated as given; a typed answer is normalised first, and an
// empty answer takes the directory-derived default.
Result<std::string> choose_prefix(const fs::path& root, const InitArgs& args) {
    if (args.prefix) {
        TELMORO_TRY(validate_prefix(*args.prefix));
        return *args.prefix;
    }
    const std::string fallback = default_prefix(root);
    auto answer = util::ask(fmt::format(
        "Issue prefix (e.g., 'myproject' creates myproject-abc) [{}]: ", fallback));
    if (!answer) return fail(std::move(answer).error());
    // An answer that normalises to nothing, such as "..", fails validation instead of falling back
    // to the default.
    std::string prefix = answer->empty() ? fallback : normalize_prefix(*answer);
    TELMORO_TRY(validate_prefix(prefix));
    return prefix;
}

// Order of choice: the command-line branch, then a detected legacy branch (taken as it is), then
// the typed answer or kDefaultSyncBranch.
Result<std::string> choose_branch(const fs::path& root, const InitArgs& args) {
    if (args.branch) {
        TELMORO_TRY(validate_branch(*args.branch));
        return *args.branch;
    }
    if (auto legacy = probe_legacy_branch(root)) {
        print_err(fmt::format("Detected existing sync branch: {}\n", *legacy));
        return std::move(*legacy);
    }
    auto answer = util::ask(fmt::format("Sync branch name [{}]: ", kDefaultSyncBranch));
    if (!answer) return fail(std::move(answer).error());
    std::string branch = answer->empty() ? std::string(kDefaultSyncBranch) : std::move(*answer);
    TELMORO_TRY(validate_branch(branch));
    return branch;
}

Status fresh_init(const fs::path& root, const InitArgs& args) {
    // origin must exist before anything is written, since the final push goes there.
    if (!issues::git::succeeded(issues::git::run(root, {"remote", "get-url", "origin"}))) {
        return fail("no 'origin' remote found. Add a remote first: git remote add origin <url>");
    }
    auto prefix = choose_prefix(root, args);
    if (!prefix) return fail(std::move(prefix).error());
    auto branch = choose_branch(root, args);
    if (!branch) return fail(std::move(branch).error());
    const TelmoroConfig config{std::move(*branch), std::move(*prefix)};

    // Written before the worktree exists: a set-up that fails later is
    // finished by the next `init` through the restore path.
    TELMORO_TRY(create_dirs(root / ".telmoro"));
    TELMORO_TRY(util::write_file_atomic(root / ".telmoro" / "config.yaml", project_file_text(config)));

    // The worktree location follows from root and branch alone, so a later reinit finds the same
    // path from the config file.
    const fs::path worktree = worktree_path(root, config.sync_branch);
    TELMORO_TRY(setup_worktree(root, config.sync_branch, worktree));
    TELMORO_TRY(issues::ensure_worktree_jsonl(worktree));

    auto add = issues::git::run(worktree, {"add", "--end-of-options", kIssueFile});
    if (!add) return fail(std::move(add).error());
    if (!add->success()) return fail(fmt::format("git add failed: {}", add->stderr_text));
    // diff --cached --quiet exits 0 when nothing is staged, so the seed commit runs only when the
    // add changed something, for example not when the branch already holds the same file.
    auto staged = issues::git::run(worktree, {"diff", "--cached", "--quiet"});
    if (!staged) return fail(std::move(staged).error());
    if (!staged->success()) {
        auto commit = issues::git::run(
            worktree, {"commit", "--no-verify", "-m", "telmoro init: seed sync branch"});
        if (!commit) return fail(std::move(commit).error());
        if (!commit->success()) return fail(fmt::format("git commit failed: {}", commit->stderr_text));
    }

    // A git that started but failed to push only warns: the set-up is already complete locally and
    // the push can be repeated by hand.
    auto push =
        issues::origin::run(issues::origin::access_from(root), worktree,
                            {"push", "-u", "--end-of-options", "origin", config.sync_branch});
    if (!push) return fail(std::move(push).error());
    if (!push->success()) {
        print_err(fmt::format("Warning: push failed (you can push manually later):\n  {}\n",
                              issues::git::trimmed_stderr(*push)));
        print_err("  You may need to grant push access to this repository.\n");
    }

    if (args.json) {
        print_json("initialized", config, worktree);
    } else {
        print_err(fmt::format("Initialized telmoro with prefix '{}' on sync branch '{}'.\n",
                              config.issue_prefix, config.sync_branch));
        print_err("Run `telmoro create \"First issue\"` to get started.\n");
    }
    migrate::warn_legacy_hooks(root);
    return {};
}

// Read with the project file's line rules, but with a fixed error text and a
// normalised default prefix.
Result<TelmoroConfig> read_project_file(const fs::path& path, const fs::path& root) {
    auto text = util::read_file(path);
    if (!text) return fail(std::move(text).error());
    if (!util::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
    TelmoroConfig config;
    std::string_view rest = *text;
    // Lines are split on newlines and trimmed; blank and "#" lines are skipped, and a later
    // matching line overwrites an earlier one.
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        line = util::trim(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("sync-branch:")) {
            // substr(12) skips "sync-branch:"; unquote trims and strips one pair of matching outer
            // quotes.
            config.sync_branch = unquote(line.substr(12));
        } else if (line.starts_with("issue-prefix:")) {
            std::string value = unquote(line.substr(13));
            // An empty prefix value is ignored, keeping any earlier one or leaving room for the
            // default applied below.
            if (!value.empty()) config.issue_prefix = std::move(value);
        }
    }
    if (config.sync_branch.empty()) return fail("Missing 'sync-branch' in config.yaml");
    // The branch is checked here as well, since it becomes a git argument and part of the worktree
    // path.
    if (!issues::is_valid_branch_name(config.sync_branch)) {
        return fail("Invalid 'sync-branch' in config.yaml: not a valid git branch name");
    }
    if (config.issue_prefix.empty()) config.issue_prefix = default_prefix(root);
    return config;
}

// A working worktree answers for itself: inside `.git` any plain directory
// would pass a weaker check.
bool is_worktree_root(const fs::path& worktree) {
    if (!path_exists(worktree)) return false;
    auto top = issues::git::run(worktree, {"rev-parse", "--show-toplevel"});
    if (!top || !top->success()) return false;
    std::error_code ec1;
    std::error_code ec2;
    // Canonical paths are compared so that symlinked or relative forms of one directory still
    // match; failing to resolve either path counts as not a root.
    const fs::path reported = fs::canonical(issues::git::trimmed_stdout(*top), ec1);
    const fs::path expected = fs::canonical(worktree, ec2);
    return !ec1 && !ec2 && reported == expected;
}

// A worktree directory that git cannot use goes out of the way under a name
// no branch can have (a component may not begin with "."), so that nothing
// in it is lost before its issues are carried over.
Result<fs::path> set_aside(const fs::path& worktree) {
    // A worktree ".../issues" in process 4321 moves to ".issues.unlinked-4321" beside it; the pid
    // keeps two concurrent runs apart.
    const fs::path aside = worktree.parent_path() /
                           fmt::format(".{}.unlinked-{}", worktree.filename().string(), ::getpid());
    std::error_code ec;
    fs::rename(worktree, aside, ec);
    if (ec) return fail(util::os_error(ec.value()));
    return aside;
}

// The issues of a set-aside worktree's file join the new worktree's file
// (imported issues win ties); the old directory goes only once they are
// written.
Status carry_over(const fs::path& aside, const fs::path& worktree) {
    const fs::path old_file = aside / kIssueFile;
    std::error_code ec;
    // symlink_status does not follow links, so a symlink at that path is neither read nor carried
    // over.
    if (fs::is_regular_file(fs::symlink_status(old_file, ec))) {
        // Left where it is on a failure, and named, so nothing is lost.
        auto old_issues = issues::read_jsonl(old_file);
        if (!old_issues)
            return fail(old_issues.error().context(
                fmt::format("Cannot carry the issues over from {}", old_file.string())));
        auto file = issues::ensure_worktree_jsonl(worktree);
        if (!file) return fail(std::move(file).error());
        auto written = issues::modify_jsonl(
            *file, [&](std::vector<issues::Issue>& list) -> Result<issues::Change> {
                (void)issues::merge_imported(list, std::move(*old_issues));
                return issues::Change::write;
            });
        if (!written) return fail(std::move(written).error());
    }
    // A failure to remove the set-aside directory is ignored; its issues are already in the new
    // file.
    fs::remove_all(aside, ec);
    return {};
}

Status reinit(const fs::path& root, const fs::path& config_path, bool json) {
    // A config that fails to read or validate stops the run before the worktree is touched.
    auto config = read_project_file(config_path, root);
    if (!config) return fail(std::move(config).error());
    const fs::path worktree = worktree_path(root, config->sync_branch);

    // A moved or renamed project directory breaks the worktree's links; git
    // mends them before anything is recreated.
    const bool present = path_exists(worktree);
    bool mended = false;
    // mended records that git repaired the links, which sends the run down the restore path below
    // even when the worktree then looks usable.
    if (present && !issues::worktree_linked(root, worktree)) {
        auto repaired = issues::repair_worktree(root, worktree);
        if (!repaired) return fail(std::move(repaired).error());
        mended = *repaired;
    }
    // Usable needs all three: the directory exists, git's links match, and git reports it as its
    // own top level.
    const bool usable =
        present && issues::worktree_linked(root, worktree) && is_worktree_root(worktree);
    if (usable && !mended) {
        if (json) {
            print_json("already_initialized", *config, worktree);
        } else {
            print_err(fmt::format("Already initialized on branch '{}'.\n", config->sync_branch));
            print_summary(*config, worktree);
        }
        return {};
    }

    std::optional<fs::path> aside;
    // A worktree that is usable only after mending skips creation and goes straight to the
    // issue-file check.
    if (!usable) {
        if (present) {
            auto moved = set_aside(worktree);
            if (!moved) return fail(std::move(moved).error());
            aside = std::move(*moved);
        }
        TELMORO_TRY(setup_worktree(root, config->sync_branch, worktree));
        // The set-aside directory is carried over only once the new worktree exists, so the merged
        // file lands in the fresh checkout.
        if (aside) TELMORO_TRY(carry_over(*aside, worktree));
    }
    std::error_code ec;
    // symlink_status makes even a dangling symlink count as present, so it is left alone.
    const bool had_file = fs::exists(fs::symlink_status(worktree / kIssueFile, ec));
    if (!had_file) {
        TELMORO_TRY(issues::ensure_worktree_jsonl(worktree));
        auto add = issues::git::run(worktree, {"add", "--end-of-options", kIssueFile});
        if (!add) return fail(std::move(add).error());
        // Here a failed add or commit stops nothing: restoring continues and reports success.
        if (add->success()) {
            auto staged = issues::git::run(worktree, {"diff", "--cached", "--quiet"});
            if (!staged) return fail(std::move(staged).error());
            if (!staged->success()) {
                (void)issues::git::run(
                    worktree, {"commit", "--no-verify", "-m",
                               fmt::format("telmoro init: seed {} with issues.jsonl",
                                           config->sync_branch)});
            }
        }
    }

    if (json) {
        print_json("restored", *config, worktree);
    } else {
        print_err(fmt::format("Sync worktree restored for branch '{}'.\n", config->sync_branch));
        print_summary(*config, worktree);
    }
    migrate::warn_legacy_hooks(root);
    return {};
}

}  // namespace

// "web_2" passes; "2web", an empty string or a 21-character name fails. The loop stops at the
// first character outside the allowed set.
Status validate_prefix(std::string_view prefix) {
    bool ok = !prefix.empty() && prefix.size() <= 20 && is_ascii_letter(prefix.front());
    for (const char c : prefix) {
        if (!ok) break;
        ok = is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_';
    }
    if (!ok) {
        return fail(
            "prefix must start with a letter, contain only letters/numbers/hyphens/underscores, "
            "max 20 chars.");
    }
    return {};
}

// Example: "  .2d-" trims to ".2d-", loses its leading dot and trailing hyphen to become "2d",
// and, starting with a digit, comes back as "mzk_2d".
std::string normalize_prefix(std::string_view text) {
    std::string_view s = util::trim(text);
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    while (!s.empty() && s.back() == '-') s.remove_suffix(1);
    if (!s.empty() && is_ascii_digit(s.front())) return fmt::format("mzk_{}", s);
    return std::string(s);
}

// A root whose last component is empty, as with a trailing slash, or is not valid UTF-8 falls back
// to "project".
std::string default_prefix(const fs::path& root) {
    const std::string name = root.filename().string();
    if (name.empty() || !util::is_valid_utf8(name)) return normalize_prefix("project");
    return normalize_prefix(name);
}

std::string unquote(std::string_view text) {
    std::string_view s = util::trim(text);
    // Only one matching pair of outer quotes is removed; a mismatched pair or a lone quote
    // character stays, and no escapes are decoded.
    if (s.size() >= 2 && s.front() == s.back() && (s.front() == '"' || s.front() == '\'')) {
        s = s.substr(1, s.size() - 2);
    }
    return std::string(s);
}

Status validate_branch(std::string_view branch) {
    if (!issues::is_valid_branch_name(branch)) {
        return fail(fmt::format("Invalid branch name '{}': not a valid git branch name", branch));
    }
    return {};
}

fs::path worktree_path(const fs::path& root, std::string_view branch) {
    return issues::worktree_path(root, branch);
}

std::string project_file_text(const TelmoroConfig& config) {
    // Each value goes inside double quotes, which unquote strips again when the file is read back.
    return fmt::format("sync-branch: \"{}\"\nissue-prefix: \"{}\"\n", config.sync_branch,
                       config.issue_prefix);
}

// Keys appear in this fixed order, each value written through append_json_string; the object ends
// with a newline.
void print_json(std::string_view status, const TelmoroConfig& config, const fs::path& worktree) {
    std::string out = "{\"status\":";
    issues::append_json_string(out, status);
    out += ",\"prefix\":";
    issues::append_json_string(out, config.issue_prefix);
    out += ",\"sync_branch\":";
    issues::append_json_string(out, config.sync_branch);
    out += ",\"worktree_path\":";
    issues::append_json_string(out, worktree.string());
    out += "}\n";
    util::write_stdout(out);
}

void print_summary(const TelmoroConfig& config, const fs::path& worktree) {
    print_err(fmt::format("  Prefix:       {}\n  Sync branch:  {}\n  Worktree:     {}\n",
                          config.issue_prefix, config.sync_branch, worktree.string()));
}

// `worktree add --orphan` is missing from older git: a detached worktree made
// into an empty orphan branch stands in for it.
Status add_orphan_worktree(const fs::path& root, std::string_view branch, const fs::path& worktree) {
    // A failure of this first attempt, whatever its cause, leads to the detached fallback below.
    auto orphan = issues::git::run(root, {"worktree", "add", "--orphan", "-b", branch,
                                          "--end-of-options", worktree.string()});
    if (!orphan) return fail(std::move(orphan).error());
    if (orphan->success()) return {};
    auto detached = issues::git::run(root, {"worktree", "add", "--detach", "--end-of-options",
                                            worktree.string()});
    if (!detached) return fail(std::move(detached).error());
    if (!detached->success()) {
        // An unborn HEAD (a repository without a commit) has nothing to
        // detach at: a commit of the empty tree, made for the purpose and
        // left behind by the orphan checkout, stands in for it.
        auto unborn = head_is_unborn(root);
        if (!unborn) return fail(std::move(unborn).error());
        if (!*unborn) return worktree_add_failed(*detached);
        auto start = empty_tree_commit(root);
        if (!start) return fail(std::move(start).error());
        detached = issues::git::run(
            root, {"worktree", "add", "--detach", "--end-of-options", worktree.string(), *start});
        if (!detached) return fail(std::move(detached).error());
        if (!detached->success()) return worktree_add_failed(*detached);
    }
    // checkout --orphan in the new worktree starts branch with no commit, keeping the index and
    // files of the detached checkout.
    auto checkout = issues::git::run(worktree, {"checkout", "--orphan", branch});
    if (!checkout) return fail(std::move(checkout).error());
    if (!checkout->success()) {
        return fail(fmt::format("git checkout --orphan failed: {}", checkout->stderr_text));
    }
    // The carried-over index and files are removed so the branch's first commit holds only what
    // telmoro adds; only a failure to start git is reported here.
    auto removed = issues::git::run(worktree, {"rm", "-rf", "--end-of-options", "."});
    if (!removed) return fail(std::move(removed).error());
    return {};
}

Status setup_worktree(const fs::path& root, std::string_view branch, const fs::path& worktree) {
    // Also when something is at the path: a directory that is not a working
    // worktree leaves a stale registration that would refuse the add.
    (void)issues::git::run(root, {"worktree", "prune"});
    auto local = ref_exists(root, branch);
    if (!local) return fail(std::move(local).error());
    const std::string remote_branch = fmt::format("origin/{}", branch);
    auto remote = ref_exists(root, remote_branch);
    if (!remote) return fail(std::move(remote).error());
    // Only the parent is created; git worktree add makes the worktree directory itself.
    TELMORO_TRY(create_dirs(worktree.parent_path()));

    // A local branch wins, then one on origin; with neither, a new orphan branch is made.
    if (*local) {
        auto add = issues::git::run(root, {"worktree", "add", "--end-of-options", worktree.string(), branch});
        if (!add) return fail(std::move(add).error());
        if (!add->success()) return worktree_add_failed(*add);
        return {};
    }
    if (*remote) {
        (void)issues::git::run(root, {"fetch", "--end-of-options", "origin", branch});
        auto add = issues::git::run(root, {"worktree", "add", "--end-of-options", worktree.string(), branch});
        if (!add) return fail(std::move(add).error());
        if (add->success()) return {};
        // When the plain add fails, a new local branch is created starting at origin/<branch>.
        auto tracking = issues::git::run(root, {"worktree", "add", "-b", branch, "--end-of-options",
                                                worktree.string(), remote_branch});
        if (!tracking) return fail(std::move(tracking).error());
        if (!tracking->success()) return worktree_add_failed(*tracking);
        return {};
    }
    return add_orphan_worktree(root, branch, worktree);
}

Status run_init(const InitArgs& args) {
    const auto root = local_issues::find_git_root();
    if (!root) return fail("not inside a git repository. Run this from a git repo root.");
    // A found config sends the run to reinit, where the prefix and branch arguments play no part;
    // they apply only to a fresh init.
    if (const auto config_path = issues::find_config_path(*root)) {
        return reinit(*root, *config_path, args.json);
    }
    return fresh_init(*root, args);
}

}  // namespace telmoro::init
