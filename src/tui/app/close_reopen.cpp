// Closing and reopening an issue from the Repo screen, in the local issue file.
#include <fmt/format.h>

#include "issues/ids.hpp"
#include "issues/store.hpp"
#include "tui/app/app.hpp"
#include "tui/local_edits.hpp"

namespace telmoro::tui {

void App::close_or_reopen_issue(const std::string& issue_id, bool close) {
    auto path = resolve_edit_jsonl_path(*this);
    if (!path) {
        set_status(path.error().message());
        return;
    }
    const char* status = close ? "closed" : "open";
    // Which step failed decides the message: the read (the change never ran),
    // the lookup (its own text) or the save.
    enum class Step { read, lookup, save } step = Step::read;
    auto result = issues::modify_jsonl(
        *path, [&](std::vector<issues::Issue>& local) -> Result<issues::Change> {
            step = Step::lookup;
            auto at = ensure_issue_local(*this, local, issue_id);
            if (!at) return fail(at.error());
            step = Step::save;
            local[*at].status = status;
            local[*at].updated_at = issues::now_timestamp();
            return issues::Change::write;
        });
    if (!result) {
        const std::string& message = result.error().message();
        if (step == Step::lookup)
            set_status(message);
        else
            set_status(step == Step::save ? fmt::format("Save failed: {}", message)
                                          : fmt::format("Read failed: {}", message));
        return;
    }
    set_status(fmt::format("{} {}", close ? "Closed" : "Reopened", issue_id));
    for (rpc::IssueSummary& shown : issues) {
        if (shown.id == issue_id) {
            shown.status = status;
            break;
        }
    }
    apply_filter();
}

}  // namespace telmoro::tui
