// `comment`, `dep` and `migrate import-jsonl`.
#pragma once

#include <filesystem>

#include "cli/cli.hpp"
#include "util/error.hpp"

namespace telmoro::issues::commands {

// The add, edit and delete commands change the issue file under its lock. run_comment_list only
// reads it.
Status run_comment_add(const cli::CommentCommands::Add& args);
Status run_comment_edit(const cli::CommentEditArgs& args);
Status run_comment_delete(const cli::CommentCommands::Delete& args);
Status run_comment_list(const cli::CommentCommands::List& args);

// run_dep_list only reads the file, while add and remove rewrite it.
Status run_dep_add(const cli::DepAddArgs& args);
Status run_dep_remove(const cli::DepCommands::Remove& args);
Status run_dep_list(const cli::DepCommands::List& args);

// Merges issues read from another JSONL file into this worktree's issue file.
Status run_import_jsonl(const std::filesystem::path& file);

}  // namespace telmoro::issues::commands
