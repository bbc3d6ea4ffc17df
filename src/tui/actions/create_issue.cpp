// Creating an issue whose description is written in the user's editor.
#include <fmt/format.h>

#include "issues/ids.hpp"
#include "issues/project_file.hpp"
#include "issues/store.hpp"
#include "issues/user_input.hpp"
#include "tui/actions/actions.hpp"
#include "tui/actions/create_issue_text.hpp"
#include "tui/actions/editor.hpp"
#include "tui/app/app.hpp"
#include "tui/local_edits.hpp"
#include "util/utf8.hpp"

namespace telmoro::tui {

// Each of the three seed lines begins with "<!--", so description_from_buffer drops all of them
// and keeps only what the user typed.
std::string new_issue_seed(std::string_view title, std::string_view issue_type,
                           std::string_view priority) {
    return fmt::format(
        "<!-- Enter description for: {} -->\n<!-- Type: {}  Priority: {} -->\n<!-- Lines "
        "starting with <!-- are removed. Save empty to cancel. -->\n\n",
        title, issue_type, priority);
}

// Splits on '\n' and drops each line whose text after leading blanks begins with "<!--". The loop
// also visits the part after the last newline, even when it is empty. Example: "<!-- a
// -->\r\n\r\nHello\r\n" yields "<!-- a -->" (dropped), "", "Hello" and a final "", which join to
// "\nHello\n" and trim to "Hello".
std::string description_from_buffer(std::string_view buffer) {
    std::string kept;
    std::size_t start = 0;
    bool first = true;
    while (start <= buffer.size()) {
        std::size_t end = buffer.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = buffer.size();
        std::string_view line = buffer.substr(start, end - start);
        // The '\r' is removed only from lines that end in a newline; the final unterminated
        // segment keeps it.
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        if (!util::trim_start(line).starts_with("<!--")) {
            // The separator goes only between kept lines, so dropped comment lines leave no blank
            // lines in their place.
            if (!first) kept += '\n';
            kept += line;
            first = false;
        }
        if (last) break;
        start = end + 1;
    }
    return std::string(util::trim(kept));
}

Status run_create_issue_action(App& app, const PendingAction::CreateIssue& action) {
    // Everything the write needs is found before the editor opens, so a
    // description is never typed for a file that cannot take it.
    auto jsonl = resolve_edit_jsonl_path(app);
    if (!jsonl) return fail(jsonl.error());
    if (!started_in_viewed_repo(app))
        return fail(
            fmt::format("Open the TUI inside '{}' to create issues in it.", app.view.repo()->slug));
    // The config and the owner are read before the editor opens, so a failure here costs the user
    // no typed text.
    auto settings = issues::get_telmoro_config();
    if (!settings) return fail(settings.error());
    const std::string owner = issues::resolve_owner();

    auto file = create_edit_file(edit_file_name("telmoro-new-"),
                                 new_issue_seed(action.title, action.issue_type, action.priority));
    if (!file) return fail(file.error());
    auto buffer = run_editor(*file);
    if (!buffer) return fail(buffer.error());
    const std::string description = description_from_buffer(*buffer);
    std::error_code ec;
    // An empty description is a cancel: the file is removed and success is returned, so no failure
    // message is recorded.
    if (description.empty()) {
        std::filesystem::remove(*file, ec);
        app.set_status("Create cancelled (empty description).");
        return {};
    }

    std::string id;
    // The issue is built inside the modify_jsonl callback; `id` is copied out of it so the status
    // can name the new issue after the write.
    auto written = issues::modify_jsonl(
        *jsonl, [&](std::vector<issues::Issue>& local) -> Result<issues::Change> {
            const std::string now = issues::now_timestamp();
            // generate_id is given every id already in the file along with the title, description
            // and timestamp.
            std::vector<std::string> existing;
            existing.reserve(local.size());
            for (const issues::Issue& issue : local) existing.emplace_back(issue.id);
            issues::Issue issue;
            issue.id = issues::generate_id(settings->issue_prefix, action.title, description, now,
                                           existing);
            issue.title = action.title;
            issue.description = description;
            issue.status = "open";
            issue.priority = action.priority;
            issue.issue_type = action.issue_type;
            issue.owner = owner;
            issue.created_at = now;
            issue.updated_at = now;
            id = issue.id;
            local.push_back(std::move(issue));
            return issues::Change::write;
        });
    // On a failed write the temporary file is left in place and its path is named in the error, so
    // the description is not lost.
    if (!written) return fail(text_kept(written.error(), *file));
    std::filesystem::remove(*file, ec);
    app.set_status(fmt::format("Created {}", id));
    reload_current_issues(app);
    return {};
}

}  // namespace telmoro::tui
