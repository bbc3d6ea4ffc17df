// `close`, `reopen`, `delete`, `duplicate` and `supersede`.
#include "commands/close_reopen.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "commands/issue_common.hpp"
#include "commands/issue_write_inputs.hpp"
#include "issues/ids.hpp"
#include "issues/issue.hpp"
#include "issues/jsonl.hpp"
#include "issues/store.hpp"
#include "issues/user_input.hpp"
#include "issues/worktree.hpp"

namespace telmoro::issues::commands {

namespace {

// Implements the commands that end or remove issues: close, reopen, delete, duplicate and
// supersede. Each finds the worktree JSONL path, then makes its changes inside a modify_jsonl
// callback on the full issue list, turning partial ids into issues with find_issue_index or
// resolve_ids. Work that needs no lock is done first: the delete preview reads without one, and
// reopen looks ahead to decide whether to read its reason at all. The lists of changed ids filled
// inside the callback are printed afterwards, as one JSON line on print_out or as human lines on
// print_err. Both "closed" and "wont_fix" count as done.
bool is_done(std::string_view status) { return status == "closed" || status == "wont_fix"; }

// Entries of `blocked_by` that name, exactly, an issue still open; the first
// issue with that id decides.
std::vector<std::string> open_blockers(const std::vector<Issue>& issues, const Issue& issue) {
    // Each entry is looked up in the whole list, so the cost grows with both the number of
    // blockers and the number of issues.
    std::vector<std::string> open;
    for (const auto& entry : issue.blocked_by) {
        const auto it = std::find_if(issues.begin(), issues.end(),
                                     [&](const Issue& other) { return other.id == entry; });
        // An entry that names no issue is left out, so a blocker that no longer exists never stops
        // a close.
        if (it != issues.end() && !is_done(it->status)) open.push_back(entry);
    }
    return open;
}

// Puts the separator only between items: {"a", "b"} with ", " gives "a, b", and an empty list
// gives an empty string.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

// Takes the string by value so the newline can be added to its own copy, giving one JSON document
// per line.
void print_json_line(std::string json) {
    json += '\n';
    print_out(json);
}

// Whether `reopen` would reopen anything, judged on a lock-free read: only
// then is its reason read (standard input is never consumed for nothing).
bool would_reopen(const std::filesystem::path& path, const std::vector<std::string>& ids) {
    // No lock is taken; the locked pass in run_reopen looks again before it changes anything.
    auto issues = read_jsonl(path);
    // A file that cannot be read answers false, so no reason is read now and the locked pass
    // reports the error.
    if (!issues) return false;
    for (const auto& query : ids) {
        auto index = find_issue_index(*issues, query);
        // An unknown id also answers false: the locked pass fails on the same id without using the
        // reason.
        if (!index) return false;
        // One done issue is enough to need the reason, so the search stops at the first.
        if (is_done((*issues)[*index].status)) return true;
    }
    return false;
}

// Picks the close reason, the link field and the output keys that run_retire uses.
enum class Retire { duplicate, supersede };

// Closes the first issue and links it to the second, whose full id is kept in both the reason and
// the link field. The second issue is not changed, and the first is closed whatever its status was
// before.
Status run_retire(Retire kind, const std::string& id, const std::string& other_query, bool json) {
    auto path = resolve_worktree_jsonl_path();
    if (!path) return fail(std::move(path).error());

    std::string retired;
    std::string other;
    // Both ids are resolved inside the lock, so an unknown id on either side fails before any
    // field changes.
    auto outcome = modify_jsonl(*path, [&](std::vector<Issue>& issues) -> Result<Change> {
        const std::string now = now_timestamp();
        auto first = find_issue_index(issues, id);
        if (!first) return fail(std::move(first).error());
        auto second = find_issue_index(issues, other_query);
        if (!second) return fail(std::move(second).error());
        // Stores the resolved full id, so "--of 5pg" records something like "telmoro-5pg" rather
        // than the partial text.
        other = issues[*second].id;
        Issue& issue = issues[*first];
        issue.status = "closed";
        if (kind == Retire::duplicate) {
            issue.close_reason = "Duplicate of " + other;
            issue.duplicates = other;
        } else {
            issue.close_reason = "Superseded by " + other;
            issue.superseded_by = other;
        }
        issue.updated_at = now;
        retired = issue.id;
        return Change::write;
    });
    if (!outcome) return fail(std::move(outcome).error());

    // The JSON keys differ by kind: canonical/duplicated for duplicates, replaced_by/superseded
    // for supersede.
    if (kind == Retire::duplicate) {
        if (json) {
            print_json_line(json_object(
                {{"canonical", json_string(other)}, {"duplicated", json_string(retired)}}));
        } else {
            print_err(fmt::format("Marked {} as duplicate of {}\n", retired, other));
        }
    } else if (json) {
        print_json_line(json_object(
            {{"replaced_by", json_string(other)}, {"superseded", json_string(retired)}}));
    } else {
        print_err(fmt::format("Marked {} as superseded by {}\n", retired, other));
    }
    return {};
}

}  // namespace

// Closes each given issue in order with one shared reason, "Closed" when none is given. Issues
// already in status "closed" are skipped; a "wont_fix" issue is not skipped and is closed with the
// new reason.
Status run_close(const cli::CloseArgs& args) {
    auto path = resolve_worktree_jsonl_path();
    if (!path) return fail(std::move(path).error());

    // The reason is read before taking the lock, so reading a file or standard input never happens
    // while the lock is held.
    PendingText reason = read_pending(args.reason);

    std::vector<std::string> closed;
    std::vector<std::string> skipped;
    auto outcome = modify_jsonl(*path, [&](std::vector<Issue>& issues) -> Result<Change> {
        const std::string now = now_timestamp();
        std::string close_reason = "Closed";
        // A reason that was asked for but could not be read fails the whole command inside the
        // callback, before any issue is touched.
        if (reason) {
            if (!*reason) return fail(reason->error());
            close_reason = **reason;
        }
        for (const auto& query : args.ids) {
            auto index = find_issue_index(issues, query);
            if (!index) return fail(std::move(index).error());
            Issue& issue = issues[*index];
            // Naming the same issue twice closes it once and then lists it as skipped, since the
            // first pass already changed its status.
            if (issue.status == "closed") {
                skipped.push_back(issue.id);
                continue;
            }
            // Without --force, the first issue with an open blocker fails the command and lists
            // those blockers, and later ids are never reached.
            if (!args.force) {
                const auto blockers = open_blockers(issues, issue);
                if (!blockers.empty()) {
                    return fail(fmt::format(
                        "Cannot close {}: blocked by open issues: {}. Use --force to override.",
                        issue.id, join(blockers, ", ")));
                }
            }
            issue.status = "closed";
            issue.close_reason = close_reason;
            issue.updated_at = now;
            closed.push_back(issue.id);
        }
        // Reported even when every id was skipped or none was given.
        return Change::write;
    });
    if (!outcome) return fail(std::move(outcome).error());

    // Skipped ids are reported along with closed ones, so scripts can tell "already closed" from
    // an unknown id, which fails instead.
    if (args.json) {
        print_json_line(json_object(
            {{"closed", json_string_array(closed)}, {"skipped", json_string_array(skipped)}}));
        return {};
    }
    std::string report;
    for (const auto& id : closed) report += fmt::format("Closed {}\n", id);
    for (const auto& id : skipped) report += fmt::format("Skipped {} (already closed)\n", id);
    print_err(report);
    return {};
}

// Reopens done issues ("closed" or "wont_fix"): the status becomes "open", the close reason is
// cleared and updated_at moves to now. With --reason, each reopened issue also gets a comment
// whose text is "Reopened: " followed by the reason.
Status run_reopen(const cli::Commands::Reopen& args) {
    auto path = resolve_worktree_jsonl_path();
    if (!path) return fail(std::move(path).error());

    // One reading of the reason serves every reopened issue ("-" can be read
    // only once).
    PendingText reason;
    std::optional<std::string> author;
    // The reason and the author are both read once here, outside the lock, only when the lock-free
    // look finds something to reopen.
    if (args.reason && would_reopen(*path, args.ids)) {
        reason = read_text_input(*args.reason);
        author = resolve_owner();
    }

    std::vector<std::string> reopened;
    std::vector<std::string> skipped;
    auto outcome = modify_jsonl(*path, [&](std::vector<Issue>& issues) -> Result<Change> {
        const std::string now = now_timestamp();
        for (const auto& query : args.ids) {
            auto index = find_issue_index(issues, query);
            if (!index) return fail(std::move(index).error());
            Issue& issue = issues[*index];
            // Open, in-progress and other not-done issues are skipped and listed, not treated as
            // errors.
            if (!is_done(issue.status)) {
                skipped.push_back(issue.id);
                continue;
            }
            issue.status = "open";
            issue.close_reason.clear();
            issue.updated_at = now;
            if (args.reason) {
                // The file changed since the lock-free look: read it now.
                if (!reason) reason = read_text_input(*args.reason);
                // A reason that failed to read fails the command at the first issue that would
                // have used it.
                if (!*reason) return fail(reason->error());
                if (!author) author = resolve_owner();
                // The comment gets a new id, the resolved author and the same timestamp as
                // updated_at.
                issue.comments.push_back(Comment{generate_comment_id(), issue.id, Text(*author),
                                                 "Reopened: " + **reason, Text(now)});
            }
            reopened.push_back(issue.id);
        }
        return Change::write;
    });
    if (!outcome) return fail(std::move(outcome).error());

    if (args.json) {
        print_json_line(json_object({{"reopened", json_string_array(reopened)},
                                     {"skipped", json_string_array(skipped)}}));
        return {};
    }
    std::string report;
    for (const auto& id : reopened) report += fmt::format("Reopened {}\n", id);
    for (const auto& id : skipped) report += fmt::format("Skipped {} (not closed)\n", id);
    print_err(report);
    return {};
}

// Without --force it only previews what would be deleted; with --force it removes the resolved
// issues from the list under the lock.
Status run_delete(const cli::Commands::Delete& args) {
    auto path = resolve_worktree_jsonl_path();
    if (!path) return fail(std::move(path).error());

    if (!args.force) {
        // A preview writes nothing, so it needs no lock.
        auto issues = read_jsonl(*path);
        if (!issues) return fail(std::move(issues).error());
        // The preview resolves ids just as the real delete does, so an unknown id fails the
        // preview too.
        auto ids = resolve_ids(*issues, args.ids);
        if (!ids) return fail(std::move(ids).error());
        if (args.json) {
            print_json_line(json_object({{"message", json_string("Run with --force to delete")},
                                         {"preview", json_string_array(*ids)}}));
            return {};
        }
        std::string report = "Would delete:\n";
        for (const auto& id : *ids) report += fmt::format("  {}\n", id);
        report += "Run with --force to delete.\n";
        print_err(report);
        return {};
    }

    std::vector<std::string> deleted;
    auto outcome = modify_jsonl(*path, [&](std::vector<Issue>& issues) -> Result<Change> {
        // Ids are resolved again under the lock, since the file may have changed since any earlier
        // look.
        auto ids = resolve_ids(issues, args.ids);
        if (!ids) return fail(std::move(ids).error());
        // The set holds views into the strings of *ids, so those strings must stay where they are
        // until erase_if has finished with them.
        const std::unordered_set<std::string_view> doomed(ids->begin(), ids->end());
        std::erase_if(issues, [&](const Issue& issue) { return doomed.contains(issue.id); });
        // Moving *ids out only after erase_if is what keeps the views in the set pointing at live
        // strings.
        deleted = std::move(*ids);
        return Change::write;
    });
    if (!outcome) return fail(std::move(outcome).error());

    if (args.json) {
        print_json_line(json_object({{"deleted", json_string_array(deleted)}}));
        return {};
    }
    std::string report;
    for (const auto& id : deleted) report += fmt::format("Deleted {}\n", id);
    print_err(report);
    return {};
}

// --of names the issue being duplicated; the issue given by id is the one that gets closed.
Status run_duplicate(const cli::Commands::Duplicate& args) {
    return run_retire(Retire::duplicate, args.id, args.of, args.json);
}

// --with names the replacement; the issue given by id is the one that gets closed.
Status run_supersede(const cli::Commands::Supersede& args) {
    return run_retire(Retire::supersede, args.id, args.with, args.json);
}

}  // namespace telmoro::issues::commands
