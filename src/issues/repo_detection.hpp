// Is the repository here set up for telmoro, and what does its issue file hold (leniently)?
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "net/messages.hpp"

namespace telmoro::local_issues {

struct TelmoroContext {
    std::filesystem::path jsonl_path;     // <worktree>/.telmoro/issues.jsonl
    std::optional<std::string> repo_slug; // lower-cased, from the origin URL
};

// Nothing (silently) unless the repository is initialised, its worktree and
// issue file exist.
std::optional<TelmoroContext> detect_telmoro_repo();

// "owner/repo" from an origin URL (https, ssh, git+ssh or scp-like form).
std::optional<std::string> slug_from_origin_url(std::string_view url);

// Every readable issue line as the server's issue shape; never fails, no
// defined order.
std::vector<rpc::IssueSummary> parse_jsonl(const std::filesystem::path& path);

std::string str_field(const nlohmann::json& object, std::string_view key);
std::vector<std::string> string_array(const nlohmann::json& object, std::string_view key);

}  // namespace telmoro::local_issues
