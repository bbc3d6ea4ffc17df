// Is the repository here set up for telmoro, and what does its issue file hold (leniently)?
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/messages.hpp"

namespace telmoro::local_issues {

struct TelmoroContext {
    std::filesystem::path jsonl_path;      // <worktree>/.telmoro/issues.jsonl
    std::optional<std::string> repo_slug;  // lower-cased, from the origin URL
};

// Nothing (silently) unless the repository is initialised, its worktree and
// issue file exist.
std::optional<TelmoroContext> detect_telmoro_repo();

// "owner/repo" from an origin URL (https, ssh, git+ssh or scp-like form).
std::optional<std::string> slug_from_origin_url(std::string_view url);

// Every readable issue line as the server's issue shape, read leniently: a
// field of another type counts as empty, a bad line is skipped, a later line
// replaces an earlier one of the same id. Never fails (an unreadable or not
// UTF-8 file gives none); the order is not defined.
std::vector<rpc::IssueSummary> parse_jsonl(const std::filesystem::path& path);

// Asked with each issue's id and updated_at (as read, before anything is
// copied) whether it is wanted.
using IssueWanted = std::function<bool(std::string_view id, std::string_view updated_at)>;
// parse_jsonl(path) without the issues that `wanted` refuses; the others are
// only checked, never built, which saves most of the work when few are wanted.
std::vector<rpc::IssueSummary> parse_jsonl(const std::filesystem::path& path,
                                           const IssueWanted& wanted);

}  // namespace telmoro::local_issues
