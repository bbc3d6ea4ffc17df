// `show`: one issue of the merged list in its JSON, short or long form.
#include "commands/show.hpp"

#include <utility>

#include "commands/issue_common.hpp"
#include "commands/issue_read_format.hpp"
#include "commands/issue_read_source.hpp"
#include "issues/ids.hpp"
#include "issues/store.hpp"

namespace telmoro::issues::commands {

// Looks up args.id in the merged issue list and prints it; a failure to read the list or to find
// the id is returned before anything is printed.
Status run_show(const telmoro::commands::Env& env, const cli::Commands::Show& args) {
    auto issues = read_merged_issues(env);
    if (!issues) return fail(std::move(issues).error());
    auto issue = find_issue(std::as_const(*issues), args.id);
    if (!issue) return fail(std::move(issue).error());

    // Only the JSON form goes to standard output; when both json and short_ are set, JSON wins.
    if (args.json) {
        print_out(format_issue_pretty_json(**issue));
    } else if (args.short_) {
        print_err(format_issue_short(**issue));
    } else {
        print_err(format_issue_long(**issue));
    }
    retire(std::move(*issues));
    return {};
}

}  // namespace telmoro::issues::commands
