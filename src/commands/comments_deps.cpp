// `comment`, `dep` and `migrate import-jsonl`: locked changes of the issue file, and two listings.
#include "commands/comments_deps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <optional>
#include <system_error>
#include <utility>

#include "commands/issue_common.hpp"
#include "commands/issue_read_format.hpp"
#include "issues/ids.hpp"
#include "issues/import_merge.hpp"
#include "issues/issue_json.hpp"
#include "issues/jsonl.hpp"
#include "issues/store.hpp"
#include "issues/user_input.hpp"
#include "issues/worktree.hpp"

namespace telmoro::issues::commands {

namespace {

// Takes the JSON by value so the newline can be appended, so that each result goes to standard
// output as one complete line.
void print_json_line(std::string json) {
    json += '\n';
    print_out(json);
}

// Appends only when the id is absent. Repeating the same `dep add` therefore leaves every list as
// it was instead of growing duplicates.
void add_once(TextList& list, const std::string& id) {
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

// Drops every occurrence of id from all three link lists, whatever kind of link joined the two
// issues.
void unlink(Issue& issue, const std::string& id) {
    std::erase(issue.blocked_by, id);
    std::erase(issue.blocks, id);
    std::erase(issue.relates_to, id);
}

// The issue file and its issues, for the two listings (no lock: rename is atomic).
Result<std::vector<Issue>> read_local_issues() {
    auto path = resolve_worktree_jsonl_path();
    if (!path) return fail(std::move(path).error());
    return read_jsonl(*path);
}

}  // namespace

// Checks and reads the text before touching the issue file, so bad input fails without taking the
// lock. Text that reads to nothing is refused only after it has been read.
Status run_comment_add(const cli::CommentCommands::Add& args) {
    if (!args.text) return fail("Comment text is required");
    auto text = read_text_input(*args.text);
    if (!text) return fail(std::move(text).error());
    if (text->empty()) return fail("Comment text cannot be empty");

    // Runs git: resolved before the lock is taken, while the file is found.
    std::future<std::string> resolving;
    if (!args.author) resolving = resolve_owner_soon();
    auto path = resolve_worktree_jsonl_path();
    if (!path) return fail(std::move(path).error());
    // get() is reached only on the branch where resolving was started, so an unstarted future is
    // never read. It blocks until git answers.
    const std::string author = args.author ? *args.author : resolving.get();

    Comment added;
    std::string issue_id;
    // The callback runs under modify_jsonl's lock. It hands its results out through the captured
    // added and issue_id, which are printed only once the whole change has succeeded.
    auto outcome = modify_jsonl(*path, [&](std::vector<Issue>& issues) -> Result<Change> {
        auto index = find_issue_index(issues, args.issue_id);
        if (!index) return fail(std::move(index).error());
        Issue& issue = issues[*index];
        // One timestamp serves as both the comment's creation time and the issue's update time, so
        // the two match exactly.
        const std::string now = now_timestamp();
        // Stores the id of the stored issue rather than args.issue_id as typed, so the comment
        // points at the issue's real id.
        added = Comment{generate_comment_id(), issue.id, Text(author), Text(*text), Text(now)};
        issue.comments.push_back(added);
        issue.updated_at = now;
        issue_id = issue.id;
        return Change::write;
    });
    if (!outcome) return fail(std::move(outcome).error());

    if (args.json) {
        // JSON goes to standard output for scripts. The human message goes to standard error.
        print_json_line(comment_to_json(added));
    } else {
        print_err(fmt::format("Comment added to {}\n", issue_id));
    }
    return {};
}

// Unlike adding, an empty text is accepted here. Only a missing text is refused.
Status run_comment_edit(const cli::CommentEditArgs& args) {
    if (!args.text) return fail("Comment text is required");
    auto text = read_text_input(*args.text);
    if (!text) return fail(std::move(text).error());

    auto path = resolve_worktree_jsonl_path();
    if (!path) return fail(std::move(path).error());

    Comment edited;
    std::string issue_id;
    auto outcome = modify_jsonl(*path, [&](std::vector<Issue>& issues) -> Result<Change> {
        auto index = find_issue_index(issues, args.issue_id);
        if (!index) return fail(std::move(index).error());
        Issue& issue = issues[*index];
        const std::string now = now_timestamp();
        // Matches comment ids exactly. If two comments shared an id, only the first would be
        // edited.
        const auto it = std::find_if(issue.comments.begin(), issue.comments.end(),
                                     [&](const Comment& c) { return c.id == args.comment_id; });
        if (it == issue.comments.end()) return fail("Comment not found: " + args.comment_id);
        // Only the text changes. The comment's author, id and creation time keep their values,
        // while the issue's updated_at moves to now.
        it->text = *text;
        issue.updated_at = now;
        // Copied after the change, so the JSON output shows the new text.
        edited = *it;
        issue_id = issue.id;
        return Change::write;
    });
    if (!outcome) return fail(std::move(outcome).error());

    if (args.json) {
        print_json_line(comment_to_json(edited));
    } else {
        print_err(fmt::format("Comment updated on {}\n", issue_id));
    }
    return {};
}

Status run_comment_delete(const cli::CommentCommands::Delete& args) {
    auto path = resolve_worktree_jsonl_path();
    if (!path) return fail(std::move(path).error());

    std::string issue_id;
    auto outcome = modify_jsonl(*path, [&](std::vector<Issue>& issues) -> Result<Change> {
        auto index = find_issue_index(issues, args.issue_id);
        if (!index) return fail(std::move(index).error());
        Issue& issue = issues[*index];
        // Removes every comment carrying that id. A count of zero means nothing matched and fails
        // as not found.
        const auto removed = std::erase_if(
            issue.comments, [&](const Comment& c) { return c.id == args.comment_id; });
        if (removed == 0) return fail("Comment not found: " + args.comment_id);
        issue.updated_at = now_timestamp();
        issue_id = issue.id;
        return Change::write;
    });
    if (!outcome) return fail(std::move(outcome).error());

    if (args.json) {
        // Reports the comment id as given on the command line.
        print_json_line(json_object({{"deleted", json_string(args.comment_id)}}));
    } else {
        print_err(fmt::format("Comment {} deleted from {}\n", args.comment_id, issue_id));
    }
    return {};
}

Status run_comment_list(const cli::CommentCommands::List& args) {
    auto issues = read_local_issues();
    if (!issues) return fail(std::move(issues).error());
    // std::as_const selects the read-only lookup. The double dereference below unwraps the Result
    // and then the handle it holds.
    auto found = find_issue(std::as_const(*issues), args.issue_id);
    if (!found) return fail(std::move(found).error());
    const Issue& issue = **found;

    if (args.json) {
        // JSON mode prints the array even when it is empty. The "No comments" message exists only
        // in text mode.
        print_json_line(comments_to_json_array(issue.comments));
        return {};
    }
    if (issue.comments.empty()) {
        print_err(fmt::format("No comments on {}\n", issue.id));
        return {};
    }
    std::string out;
    for (const auto& comment : issue.comments) {
        // Each comment gets a two-space header line of time, author and id, then its text with
        // each line indented four spaces, then a blank line. For example, text "a\nb" yields "
        // <time> <author> <id>", "    a", "    b" and an empty line.
        out += fmt::format("  {} {} {}\n", comment.created_at, comment.author, comment.id);
        for (const auto line : text_lines(comment.text)) out += fmt::format("    {}\n", line);
        out += '\n';
    }
    print_err(out);
    return {};
}

// "blocks" means issue_id is blocked by depends_on_id, and both sides are recorded. An unknown
// type is checked only after both lookups succeed, so an unknown issue is reported first.
Status run_dep_add(const cli::DepAddArgs& args) {
    auto path = resolve_worktree_jsonl_path();
    if (!path) return fail(std::move(path).error());

    std::string source_id;
    std::string target_id;
    auto outcome = modify_jsonl(*path, [&](std::vector<Issue>& issues) -> Result<Change> {
        const std::string now = now_timestamp();
        auto source = find_issue_index(issues, args.issue_id);
        if (!source) return fail(std::move(source).error());
        auto target = find_issue_index(issues, args.depends_on_id);
        if (!target) return fail(std::move(target).error());
        // By reference: source and target may be the same issue.
        Issue& from = issues[*source];
        Issue& to = issues[*target];
        source_id = from.id;
        target_id = to.id;
        // Example: `dep add A B` with type blocks adds B to A.blocked_by and A to B.blocks. With
        // type related, each issue gets the other in relates_to.
        if (args.dep_type == "blocks") {
            add_once(from.blocked_by, target_id);
            add_once(to.blocks, source_id);
        } else if (args.dep_type == "related") {
            add_once(from.relates_to, target_id);
            add_once(to.relates_to, source_id);
        } else {
            return fail(fmt::format("Invalid dependency type '{}'. Use 'blocks' or 'related'.",
                                    args.dep_type));
        }
        // Both issues are stamped even when add_once changed nothing, so repeating a dependency
        // still moves updated_at.
        from.updated_at = now;
        to.updated_at = now;
        return Change::write;
    });
    if (!outcome) return fail(std::move(outcome).error());

    if (args.json) {
        print_json_line(json_object({{"source", json_string(source_id)},
                                     {"target", json_string(target_id)},
                                     {"type", json_string(args.dep_type)}}));
    } else {
        print_err(fmt::format("Added dependency: {} {} {}\n", source_id, args.dep_type, target_id));
    }
    return {};
}

Status run_dep_remove(const cli::DepCommands::Remove& args) {
    auto path = resolve_worktree_jsonl_path();
    if (!path) return fail(std::move(path).error());

    std::string source_id;
    std::string target_id;
    // No type is taken here. unlink clears every kind of link between the two issues, in both
    // directions, and both are stamped even if they were not linked.
    auto outcome = modify_jsonl(*path, [&](std::vector<Issue>& issues) -> Result<Change> {
        const std::string now = now_timestamp();
        auto source = find_issue_index(issues, args.issue_id);
        if (!source) return fail(std::move(source).error());
        auto target = find_issue_index(issues, args.depends_on_id);
        if (!target) return fail(std::move(target).error());
        source_id = issues[*source].id;
        target_id = issues[*target].id;
        unlink(issues[*source], target_id);
        unlink(issues[*target], source_id);
        issues[*source].updated_at = now;
        issues[*target].updated_at = now;
        return Change::write;
    });
    if (!outcome) return fail(std::move(outcome).error());

    if (args.json) {
        print_json_line(json_object({{"removed", "true"},
                                     {"source", json_string(source_id)},
                                     {"target", json_string(target_id)}}));
    } else {
        print_err(fmt::format("Removed dependency between {} and {}\n", source_id, target_id));
    }
    return {};
}

// Reads without the lock. direction "down" shows blocked_by, "up" shows blocks, "both" shows both,
// and related links are always listed.
Status run_dep_list(const cli::DepCommands::List& args) {
    auto issues = read_local_issues();
    if (!issues) return fail(std::move(issues).error());
    auto found = find_issue(std::as_const(*issues), args.issue_id);
    if (!found) return fail(std::move(found).error());
    const Issue& issue = **found;
    const bool down = args.direction == "down";
    const bool up = args.direction == "up";
    const bool both = args.direction == "both";

    if (args.json) {
        std::vector<JsonMember> members;
        // In JSON, blocked_by is left out only for "up" and blocks only for "down". Any other
        // direction value keeps both lists.
        if (!up) members.push_back({"blocked_by", json_string_array(issue.blocked_by)});
        if (!down) members.push_back({"blocks", json_string_array(issue.blocks)});
        members.push_back({"relates_to", json_string_array(issue.relates_to)});
        print_json_line(json_object(std::move(members)));
        return {};
    }

    std::string out;
    // Empty lists print nothing, heading included. Arrows: → for blocked_by, ← for blocks, ↔ for
    // related.
    auto section = [&](std::string_view heading, const std::vector<std::string>& ids,
                       std::string_view arrow) {
        if (ids.empty()) return;
        out += heading;
        for (const auto& id : ids) out += fmt::format("  {} {}\n", arrow, id);
    };
    if (down || both) section("Blocked by:\n", issue.blocked_by, "\u2192");
    if (up || both) section("Blocks:\n", issue.blocks, "\u2190");
    section("Related:\n", issue.relates_to, "\u2194");
    // The fallback checks all three lists whatever the direction. For example, "up" on an issue
    // with only blocked_by entries leaves out empty, and nothing is printed.
    if (issue.blocked_by.empty() && issue.blocks.empty() && issue.relates_to.empty()) {
        out = fmt::format("No dependencies for {}\n", issue.id);
    }
    print_err(out);
    return {};
}

Status run_import_jsonl(const std::filesystem::path& file) {
    std::error_code ec;
    // The error_code overload makes a failed stat count as not found instead of throwing.
    if (!std::filesystem::exists(file, ec)) return fail("File not found: " + file.string());

    auto path = resolve_worktree_jsonl_path();
    if (!path) return fail(std::move(path).error());
    // Read before the lock (it may be slow); its error still comes after the
    // local file's, which modify_jsonl reads first.
    auto incoming = read_jsonl(file);

    std::size_t read = 0;
    std::size_t added = 0;
    std::size_t updated = 0;
    std::size_t total = 0;
    auto outcome = modify_jsonl(*path, [&](std::vector<Issue>& issues) -> Result<Change> {
        if (!incoming) return fail(std::move(incoming).error());
        read = incoming->size();
        // merge_imported consumes the incoming issues. Its counts, and the total taken after the
        // merge, are copied out for the report.
        const ImportCounts counts = merge_imported(issues, std::move(*incoming));
        added = counts.added;
        updated = counts.updated;
        total = issues.size();
        // The file is written even when the merge added or updated nothing.
        return Change::write;
    });
    if (!outcome) return fail(std::move(outcome).error());

    std::string report =
        fmt::format("Imported from {}: {} issues read, {} added, {} updated ({} total)\n",
                    file.string(), read, added, updated, total);
    // Example: 5 read, 0 added and 0 updated gives the "No changes made" line. Any addition or
    // update suggests running sync instead.
    report += added + updated > 0 ? "Run `telmoro sync` to push changes to the remote.\n"
                                  : "No changes made \u2014 all incoming issues already present.\n";
    print_err(report);
    return {};
}

}  // namespace telmoro::issues::commands
