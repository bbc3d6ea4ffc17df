// `create` and `update`: one locked read-modify-write of the issue file each.
#include "commands/create_update.hpp"

#include <algorithm>
#include <future>
#include <utility>

#include <fmt/format.h>

#include "commands/issue_common.hpp"
#include "commands/issue_write_inputs.hpp"
#include "issues/ids.hpp"
#include "issues/issue.hpp"
#include "issues/issue_json.hpp"
#include "issues/project_file.hpp"
#include "issues/store.hpp"
#include "issues/sync.hpp"
#include "issues/user_input.hpp"
#include "issues/worktree.hpp"
#include "util/utf8.hpp"

namespace telmoro::issues::commands {

namespace {

// The error of a pending input, or its text (empty when the option was absent).
Result<std::string> take(PendingText& pending) {
    // Moves the text out, so each pending input can be taken only once.
    if (!pending) return std::string();
    return std::move(*pending);
}

// JSON takes precedence over silent. Silent prints only the id on standard output, and otherwise
// the human message goes to standard error.
void print_result(const Issue& issue, bool json, bool silent, std::string_view human) {
    if (json) {
        std::string line = issue_to_json(issue);
        line += '\n';
        print_out(line);
    } else if (silent) {
        print_out(issue.id + "\n");
    } else {
        print_err(human);
    }
}

}  // namespace

// Splits on commas, trims each piece and drops empty ones. Running while start <= size keeps the
// piece after the last comma. Example: " a, ,b," gives "a", " " (dropped), "b", then an empty
// tail, so the result is [a, b]. Duplicates are kept.
std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view piece = util::trim(text.substr(start, comma - start));
        if (!piece.empty()) out.emplace_back(piece);
        start = comma + 1;
    }
    return out;
}

Status run_create(const cli::Commands::Create& args) {
    // The title flag takes precedence over the positional title.
    const cli::OptText& title = args.title_flag ? args.title_flag : args.title;
    if (!title) return fail("Title is required");
    if (title->empty()) return fail("Title cannot be empty");

    std::future<std::string> resolving;
    if (!args.owner) resolving = resolve_owner_soon();
    auto project = get_telmoro_config();
    if (!project) return fail(std::move(project).error());
    auto path = resolve_worktree_jsonl_path();
    if (!path) return fail(std::move(path).error());

    // Both inputs are read before the lock, but their errors surface inside the callback. A bad
    // description is therefore reported before a bad priority or type.
    PendingText description = read_pending(args.description);
    PendingText implementation = read_pending(args.implementation);
    const std::string owner = args.owner ? *args.owner : resolving.get();

    Issue created;
    auto outcome = modify_jsonl(*path, [&](std::vector<Issue>& issues) -> Result<Change> {
        Issue issue;
        issue.title = *title;
        issue.created_at = now_timestamp();
        issue.updated_at = issue.created_at;

        auto desc = take(description);
        if (!desc) return fail(std::move(desc).error());
        issue.description = std::move(*desc);
        if (args.priority) {
            auto priority = normalize_priority(*args.priority);
            if (!priority) return fail(std::move(priority).error());
            issue.priority = std::move(*priority);
        }
        // "task" is the type unless one is given and passes validate_type.
        issue.issue_type = "task";
        if (args.issue_type) {
            auto type = validate_type(*args.issue_type);
            if (!type) return fail(std::move(type).error());
            issue.issue_type = std::move(*type);
        }
        issue.owner = owner;
        // An absent assignee or parent is stored as an empty string.
        issue.assignee = args.assignee.value_or("");
        if (args.labels) issue.labels = split_list(*args.labels);
        auto impl = take(implementation);
        if (!impl) return fail(std::move(impl).error());
        issue.implementation = std::move(*impl);
        issue.parent_id = args.parent.value_or("");
        // Only the new issue's blocked_by is set here. No other issue's blocks list changes.
        if (args.blocked_by) issue.blocked_by = split_list(*args.blocked_by);

        std::vector<std::string> existing;
        existing.reserve(issues.size());
        for (const auto& other : issues) existing.push_back(other.id);
        // Receives the ids of every issue already in the file, along with the prefix, title,
        // description and creation time.
        issue.id = generate_id(project->issue_prefix, issue.title, issue.description,
                               issue.created_at, existing);

        // Copied before the move, so it can be printed after the lock is released.
        created = issue;
        issues.push_back(std::move(issue));
        return Change::write;
    });
    if (!outcome) return fail(std::move(outcome).error());

    print_result(created, args.json, args.silent,
                 fmt::format("Created {} \u00b7 {}\n", created.id, created.title));
    return {};
}

Status run_update(const cli::UpdateArgs& args) {
    // Needed only when the issue may end up in progress without an assignee.
    std::future<std::string> resolving;
    // Example: `--status open` without an assignee skips the lookup. No status at all still
    // resolves, because the stored status may already be in_progress.
    if (!args.assignee && (!args.status || normalize_status(*args.status) == "in_progress")) {
        resolving = resolve_owner_soon();
    }
    auto path = resolve_worktree_jsonl_path();
    if (!path) return fail(std::move(path).error());

    PendingText description = read_pending(args.description);
    PendingText implementation = read_pending(args.implementation);
    std::optional<std::string> owner;
    if (resolving.valid()) owner = resolving.get();

    Issue updated;
    auto outcome = modify_jsonl(*path, [&](std::vector<Issue>& issues) -> Result<Change> {
        auto index = find_issue_index(issues, args.id);
        if (!index) return fail(std::move(index).error());
        const std::string now = now_timestamp();
        Issue& issue = issues[*index];

        if (args.title) {
            // An issue with an empty title would be dropped by the next read.
            if (args.title->empty()) return fail("Title cannot be empty");
            issue.title = *args.title;
        }
        if (args.status) {
            // The check runs after normalization, so any spelling that normalizes to "closed" is
            // refused too.
            std::string status = normalize_status(*args.status);
            if (status == "closed") {
                return fail("Cannot close via update. Use 'telmoro close <id>' instead.");
            }
            issue.status = std::move(status);
        }
        if (args.priority) {
            auto priority = normalize_priority(*args.priority);
            if (!priority) return fail(std::move(priority).error());
            issue.priority = std::move(*priority);
        }
        if (args.issue_type) {
            auto type = validate_type(*args.issue_type);
            if (!type) return fail(std::move(type).error());
            issue.issue_type = std::move(*type);
        }
        if (args.owner) issue.owner = *args.owner;
        if (args.assignee) {
            issue.assignee = *args.assignee;
        } else if (issue.status == "in_progress" && issue.assignee.empty()) {
            // Uses the prefetched owner and resolves synchronously only if none was fetched.
            issue.assignee = owner ? *owner : resolve_owner();
        }
        if (description) {
            auto text = take(description);
            if (!text) return fail(std::move(text).error());
            issue.description = std::move(*text);
        }
        if (implementation) {
            auto text = take(implementation);
            if (!text) return fail(std::move(text).error());
            issue.implementation = std::move(*text);
        }
        // Adding skips labels already present. Removal runs afterwards, so a label named in both
        // lists ends up removed.
        for (const auto& label : args.add_label) {
            if (std::find(issue.labels.begin(), issue.labels.end(), label) == issue.labels.end()) {
                issue.labels.push_back(label);
            }
        }
        for (const auto& label : args.remove_label) std::erase(issue.labels, label);
        if (args.parent) issue.parent_id = *args.parent;
        // Stamped on every successful update, even when no field actually changed.
        issue.updated_at = now;

        updated = issue;
        return Change::write;
    });
    if (!outcome) return fail(std::move(outcome).error());

    print_result(updated, args.json, args.silent, fmt::format("Updated {}\n", updated.id));

    // The lock is released by now: the sync takes it again for its own writes.
    if (args.status) {
        print_err("Syncing\u2026\n");
        sync::SyncOptions options;
        options.yes = true;
        if (auto synced = sync::run_sync(options); !synced) {
            print_err(fmt::format("Sync failed: {}\n", synced.error().message()));
        }
    }
    return {};
}

}  // namespace telmoro::issues::commands
