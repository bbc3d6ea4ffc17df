// Not built yet: comments, dependencies and issue import.
#include "commands/comments_deps.hpp"

namespace telmoro::issues::commands {

Status run_comment_add(const cli::CommentCommands::Add&) {
    return fail("`telmoro comment add` is not available yet");
}

Status run_comment_edit(const cli::CommentEditArgs&) {
    return fail("`telmoro comment edit` is not available yet");
}

Status run_comment_delete(const cli::CommentCommands::Delete&) {
    return fail("`telmoro comment delete` is not available yet");
}

Status run_comment_list(const cli::CommentCommands::List&) {
    return fail("`telmoro comment list` is not available yet");
}

Status run_dep_add(const cli::DepAddArgs&) { return fail("`telmoro dep add` is not available yet"); }

Status run_dep_remove(const cli::DepCommands::Remove&) {
    return fail("`telmoro dep remove` is not available yet");
}

Status run_dep_list(const cli::DepCommands::List&) {
    return fail("`telmoro dep list` is not available yet");
}

Status run_import_jsonl(const std::filesystem::path&) {
    return fail("`telmoro migrate import-jsonl` is not available yet");
}

}  // namespace telmoro::issues::commands
