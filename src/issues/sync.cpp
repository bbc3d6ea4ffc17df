#include "issues/sync.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "issues/git.hpp"
#include "issues/ids.hpp"
#include "issues/issue_json.hpp"
#include "issues/jsonl.hpp"
#include "issues/origin.hpp"
#include "issues/project_file.hpp"
#include "issues/store.hpp"
#include "issues/sync_merge.hpp"
#include "issues/sync_versions.hpp"
#include "issues/worktree.hpp"
#include "issues/worktree_link.hpp"
#include "util/os_error.hpp"
#include "util/prompt.hpp"
#include "util/stdout.hpp"

namespace telmoro::issues::sync {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIssueFile = ".telmoro/issues.jsonl";
constexpr std::string_view kNotInitialized = "Not initialized. Run `telmoro init` first.";

void print_err(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

void print_json(std::string_view object) {
    util::write_stdout(std::string(object) + '\n');
}

const char* json_bool(bool value) { return value ? "true" : "false"; }

std::string json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

std::uint32_t parse_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return value;
}

struct Located {
    fs::path worktree;
    std::string branch;
    origin::Access origin;
};

Result<Located> locate() {
    const auto root = local_issues::find_git_root();
    if (!root) return fail("Not inside a git repository");
    const auto config_path = find_config_path(*root);
    if (!config_path) return fail(std::string(kNotInitialized));
    auto config = parse_telmoro_config(*config_path);
    if (!config) return fail(std::move(config).error());
    auto worktree = resolve_worktree_dir(*root, config->sync_branch);
    if (!worktree) return fail(std::string(kNotInitialized));
    // A moved or renamed project directory leaves the worktree's links
    // pointing at the old place; git mends them when asked.
    if (!worktree_linked(*root, *worktree)) {
        auto repaired = repair_worktree(*root, *worktree);
        if (!repaired) return fail(std::move(repaired).error());
        if (!*repaired) return fail(std::string(kNotInitialized));
    }
    return Located{std::move(*worktree), std::move(config->sync_branch),
                   origin::access_from(*root)};
}

std::string remote_ref(std::string_view branch) { return fmt::format("origin/{}", branch); }

// A git command that talks to origin.
Result<git::Output> run_remote(const Located& at, std::vector<std::string> args) {
    return origin::run(at.origin, at.worktree, std::move(args));
}

// Fetching only moves remote-tracking refs; its outcome is for the caller to weigh.
Result<git::Output> fetch(const Located& at) {
    return run_remote(at, {"fetch", "--end-of-options", "origin", at.branch});
}

// Whether `status --porcelain` lists anything; a failing git counts as clean.
Result<bool> has_local_changes(const fs::path& worktree) {
    auto status = git::run(worktree, {"status", "--porcelain"});
    if (!status) return fail(std::move(status).error());
    return status->success() && !git::trimmed_stdout(*status).empty();
}

Status run_status(const Located& at, bool json) {
    auto log = git::run(at.worktree, {"log", "-1", "--format=%cI"});
    if (!log) return fail(std::move(log).error());
    const std::string last_sync = log->success() ? git::trimmed_stdout(*log) : "never";
    auto changes = has_local_changes(at.worktree);
    if (!changes) return fail(std::move(changes).error());
    (void)fetch(at);
    const Divergence div = get_divergence(at.worktree, at.branch).value_or(Divergence{});

    if (json) {
        print_json(fmt::format(R"({{"behind_remote":{},"last_sync":{},"local_ahead":{},"local_changes":{}}})",
                               div.behind, json_string(last_sync), div.ahead, json_bool(*changes)));
        return {};
    }
    std::string text = fmt::format("Last sync: {}\n", last_sync);
    if (*changes) {
        text += "Local changes: uncommitted\n";
    } else if (div.ahead != 0) {
        text += fmt::format("Local changes: {} commits ahead\n", div.ahead);
    } else {
        text += "Local changes: none\n";
    }
    text += div.behind != 0 ? fmt::format("Remote: {} commits behind\n", div.behind)
                            : std::string("Remote: up to date\n");
    print_err(text);
    return {};
}

Status run_dry_run(const Located& at, bool json) {
    (void)fetch(at);
    auto changes = has_local_changes(at.worktree);
    if (!changes) return fail(std::move(changes).error());
    const Divergence div = get_divergence(at.worktree, at.branch).value_or(Divergence{});
    const bool would_pull = div.behind != 0;
    const bool would_push = *changes || div.ahead != 0;

    if (json) {
        print_json(fmt::format(R"({{"dry_run":true,"would_pull":{},"would_push":{}}})",
                               json_bool(would_pull), json_bool(would_push)));
        return {};
    }
    std::string text = "Dry run:\n";
    text += would_pull ? fmt::format("  Would pull {} remote commits\n", div.behind)
                       : std::string("  Nothing to pull\n");
    text += would_push ? "  Would push local changes\n" : "  Nothing to push\n";
    print_err(text);
    return {};
}

// Brings origin/<branch> in after a successful fetch; the caller holds the lock.
Status integrate_remote(const fs::path& worktree, std::string_view branch) {
    auto div = get_divergence(worktree, branch);
    if (!div) return fail(std::move(div).error());
    if (div->behind == 0) return {};
    if (div->ahead == 0) {
        auto ff = git::run(worktree, {"merge", "--ff-only", "--end-of-options", remote_ref(branch)});
        if (!ff) return fail(std::move(ff).error());
        if (!ff->success()) return fail(fmt::format("Fast-forward failed: {}", git::trimmed_stderr(*ff)));
        return {};
    }
    return merge_with_remote(worktree, branch);
}

// Returns whether the push went through.
Result<bool> push(const Located& at, const SyncOptions& options) {
    if (!options.force) {
        auto out = run_remote(at, {"push", "--end-of-options", "origin", at.branch});
        if (!out) return fail(std::move(out).error());
        if (out->success()) return true;
        if (out->stderr_text.find("Everything up-to-date") == std::string::npos) {
            print_err(fmt::format("Warning: push failed: {}\n", git::trimmed_stderr(*out)));
        }
        return false;
    }
    if (!options.yes) {
        auto go_on = util::confirm("Force push will overwrite remote. Continue? [y/N] ");
        if (!go_on) return fail(std::move(go_on).error());
        if (!*go_on) {
            print_err("Aborted.\n");
            return false;
        }
    }
    auto out = run_remote(at, {"push", "--force", "--end-of-options", "origin", at.branch});
    if (!out) return fail(std::move(out).error());
    if (out->success()) return true;
    print_err(fmt::format("Warning: force push failed: {}\n", git::trimmed_stderr(*out)));
    return false;
}

std::size_t count_issues(const fs::path& worktree) {
    const fs::path file = worktree / kIssueFile;
    std::error_code ec;
    if (!fs::exists(file, ec)) return 0;
    auto issues = read_jsonl(file);
    return issues ? issues->size() : 0;
}

// The lock lives on the issue file's directory; git does not track an empty one.
Result<IssueFileLock> lock_issue_file(const fs::path& worktree) {
    const fs::path file = worktree / kIssueFile;
    std::error_code ec;
    fs::create_directory(file.parent_path(), ec);
    if (ec) return fail(util::os_error(ec.value()));
    return IssueFileLock::acquire(file);
}

Status run_full_sync(const Located& at, const SyncOptions& options) {
    // The fetch runs before the lock so that issue commands wait only for
    // local work, never for the network.
    bool pulled = false;
    if (!options.no_pull) {
        auto fetched = fetch(at);
        if (!fetched) return fail(std::move(fetched).error());
        pulled = fetched->success();
    }

    // Counting reads the whole file; it runs beside the last git steps.
    std::size_t count = 0;
    std::jthread counter;
    bool committed = false;
    {
        // From the first commit to the last rewrite of the file: a change an
        // issue command makes meanwhile is neither lost nor half committed.
        auto lock = lock_issue_file(at.worktree);
        if (!lock) return fail(std::move(lock).error());
        auto first = commit_local_changes(at.worktree);
        if (!first) return fail(std::move(first).error());
        if (pulled) TELMORO_TRY(integrate_remote(at.worktree, at.branch));
        // The file is final: from here on git only reads it.
        counter = std::jthread([&count, &at] { count = count_issues(at.worktree); });
        auto second = commit_local_changes(at.worktree);
        if (!second) return fail(std::move(second).error());
        committed = *first || *second;
    }

    std::string hash;
    if (committed) {
        auto rev = git::run(at.worktree, {"rev-parse", "--short", "HEAD"});
        if (rev && rev->success()) hash = git::trimmed_stdout(*rev);
    }

    bool pushed = false;
    if (!options.no_push) {
        auto result = push(at, options);
        if (!result) return fail(std::move(result).error());
        pushed = *result;
    }
    counter.join();

    if (options.json) {
        print_json(fmt::format(R"({{"commit":{},"issues_synced":{},"pulled":{},"pushed":{}}})",
                               json_string(hash), count, json_bool(pulled), json_bool(pushed)));
        return {};
    }
    std::string text = fmt::format("Synced {} issues\n", count);
    if (pulled) text += "  Pulled from remote\n";
    if (pushed) {
        text += hash.empty() ? std::string("  Pushed to remote\n")
                             : fmt::format("  Pushed: 1 commit ({})\n", hash);
    }
    print_err(text);
    return {};
}

}  // namespace

Divergence parse_divergence(std::string_view text) {
    const auto tab = text.find('\t');
    if (tab == std::string_view::npos) return {};
    const std::string_view rest = text.substr(tab + 1);
    if (rest.find('\t') != std::string_view::npos) return {};
    return Divergence{parse_count(text.substr(0, tab)), parse_count(rest)};
}

Result<Divergence> get_divergence(const fs::path& worktree, std::string_view branch) {
    auto out = git::run(worktree, {"rev-list", "--left-right", "--count", "--end-of-options",
                                   fmt::format("HEAD...origin/{}", branch)});
    if (!out) return fail(std::move(out).error());
    if (!out->success()) return Divergence{};
    return parse_divergence(git::trimmed_stdout(*out));
}

Result<bool> commit_local_changes(const fs::path& worktree) {
    auto add = git::run(worktree, {"add", "--end-of-options", kIssueFile});
    if (!add) return fail(std::move(add).error());
    // Nothing staged would pass for nothing to commit, and the push after it
    // for the issue having left the machine.
    if (!add->success()) return fail(fmt::format("git add failed: {}", add->stderr_text));
    auto staged = git::run(worktree, {"diff", "--cached", "--quiet"});
    if (!staged) return fail(std::move(staged).error());
    if (staged->success()) return false;
    const std::string message = fmt::format("telmoro sync: {}", now_timestamp());
    auto commit = git::run(worktree, {"commit", "--no-verify", "-m", message});
    if (!commit) return fail(std::move(commit).error());
    if (!commit->success()) return fail(fmt::format("Commit failed: {}", git::trimmed_stderr(*commit)));
    return true;
}

namespace {

// The issues at `revision`; none when git cannot show the file there. Only a
// git that cannot be started is an error.
Result<std::vector<Issue>> read_revision(const fs::path& worktree, std::string_view revision) {
    auto out = git::run(worktree, {"show", "--end-of-options", fmt::format("{}:{}", revision, kIssueFile)});
    if (!out) return fail(std::move(out).error());
    if (!out->success()) return std::vector<Issue>{};
    return parse_jsonl(out->stdout_text, ParseOptions{.normalize = false});
}

}  // namespace

std::vector<Issue> extract_issues_from_commit(const fs::path& worktree, std::string_view revision) {
    return read_revision(worktree, revision).value_or(std::vector<Issue>{});
}

Status merge_with_remote(const fs::path& worktree, std::string_view branch) {
    const std::string theirs = remote_ref(branch);
    auto merge_base = git::run(worktree, {"merge-base", "--end-of-options", "HEAD", theirs});
    if (!merge_base) return fail(std::move(merge_base).error());
    std::vector<std::string> revisions{"HEAD", theirs};
    if (merge_base->success()) {
        std::string revision = git::trimmed_stdout(*merge_base);
        if (!revision.empty()) revisions.push_back(std::move(revision));
    }
    // The versions, each parsed while git still sends it. A version that
    // could not be read must not pass for an empty one: the merge would drop
    // its issues.
    auto versions = read_versions(worktree, revisions, kIssueFile);
    if (!versions) return fail(std::move(versions).error());
    std::vector<Issue>* local = &(*versions)[0];
    std::vector<Issue>* remote = &(*versions)[1];
    std::vector<Issue> no_base;
    const std::vector<Issue>* base = revisions.size() > 2 ? &(*versions)[2] : &no_base;
    const std::vector<Issue> merged = merge_three_way(*base, *local, *remote);
    // Freeing the versions takes a while; it overlaps the wait for git.
    std::jthread release([versions = std::move(*versions)] {});

    const fs::path file = worktree / kIssueFile;
    std::error_code ec;
    fs::create_directory(file.parent_path(), ec);
    if (ec) return fail(util::os_error(ec.value()));

    // Local commits the remote lacks are left behind; their issues live on in
    // the merged file. git rewrites the file from the remote tip while the
    // merged list is written beside it, which replaces the file only once
    // the reset succeeded.
    std::optional<Result<git::Output>> reset;
    std::jthread resetting([&] { reset = git::run(worktree, {"reset", "--hard", theirs, "--"}); });
    auto reset_status = [&]() -> Status {
        if (resetting.joinable()) resetting.join();
        if (!*reset) return fail(reset->error());
        if (!(*reset)->success()) {
            return fail(fmt::format("Reset to remote failed: {}", git::trimmed_stderr(**reset)));
        }
        return {};
    };
    auto written = write_jsonl(file, merged, WriteOptions{}, reset_status);
    // A write that failed before it reached the reset: the reset's failure,
    // which came first, is the one to report.
    if (!written) TELMORO_TRY(reset_status());
    return written;
}

Status run_sync(const SyncOptions& options) {
    auto at = locate();
    if (!at) return fail(std::move(at).error());
    if (options.status) return run_status(*at, options.json);
    if (options.dry_run) return run_dry_run(*at, options.json);
    return run_full_sync(*at, options);
}

}  // namespace telmoro::issues::sync
