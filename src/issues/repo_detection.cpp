#include "issues/repo_detection.hpp"

#include <sys/stat.h>

#include <map>

#include <nlohmann/json.hpp>

#include "issues/issue.hpp"
#include "issues/project_file.hpp"
#include "issues/worktree.hpp"
#include "util/atomic_file.hpp"
#include "util/process.hpp"
#include "util/utf8.hpp"

namespace telmoro::local_issues {
namespace {

using nlohmann::json;

bool path_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> origin_slug(const std::filesystem::path& root) {
    auto out = util::run_process({"git", "-C", root.string(), "remote", "get-url", "origin"});
    if (!out || !out->success() || !out->stdout_valid_utf8) return std::nullopt;
    return slug_from_origin_url(util::trim(out->stdout_text));
}

std::vector<rpc::Comment> read_comments(const json& issue) {
    std::vector<rpc::Comment> out;
    const auto it = issue.find("comments");
    if (it == issue.end() || !it->is_array()) return out;
    for (const json& c : *it) {
        if (!c.is_object()) continue;
        const auto id = c.find("id");
        const auto text = c.find("text");
        if (id == c.end() || !id->is_string() || text == c.end() || !text->is_string()) continue;
        out.push_back(rpc::Comment{id->get<std::string>(), str_field(c, "issue_id"), str_field(c, "author"),
                                   text->get<std::string>(), str_field(c, "created_at")});
    }
    return out;
}

}  // namespace

std::optional<std::string> slug_from_origin_url(std::string_view url) {
    std::string_view path;
    if (url.find("://") != std::string_view::npos) {
        std::string_view rest;
        bool matched = false;
        for (const std::string_view prefix : {"ssh://", "git+ssh://", "https://", "http://"}) {
            if (url.starts_with(prefix)) {
                rest = url.substr(prefix.size());
                matched = true;
                break;
            }
        }
        if (!matched) return std::nullopt;
        if (const auto at = rest.find('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos || slash + 1 == rest.size()) return std::nullopt;
        path = rest.substr(slash + 1);
    } else {
        const auto colon = url.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        path = url.substr(colon + 1);
    }
    if (path.ends_with(".git")) path.remove_suffix(4);
    if (path.find('/') == std::string_view::npos) return std::nullopt;
    return util::to_lower(path);
}

std::optional<TelmoroContext> detect_telmoro_repo() {
    const auto root = find_git_root();
    if (!root) return std::nullopt;
    const auto config_path = issues::find_config_path(*root);
    if (!config_path) return std::nullopt;
    const auto project = issues::parse_telmoro_config(*config_path);
    if (!project) return std::nullopt;
    const auto worktree = issues::resolve_worktree_dir(*root, project->sync_branch);
    if (!worktree) return std::nullopt;
    std::filesystem::path jsonl = *worktree / ".telmoro" / "issues.jsonl";
    if (!path_exists(jsonl)) return std::nullopt;
    return TelmoroContext{std::move(jsonl), origin_slug(*root)};
}

std::string str_field(const json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

std::vector<std::string> string_array(const json& object, std::string_view key) {
    std::vector<std::string> out;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return out;
    for (const json& v : *it) {
        if (v.is_string()) out.push_back(v.get<std::string>());
    }
    return out;
}

std::vector<rpc::IssueSummary> parse_jsonl(const std::filesystem::path& path) {
    auto text = util::read_file(path);
    if (!text || !util::is_valid_utf8(*text)) return {};

    std::map<std::string, rpc::IssueSummary> by_id;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        const std::string_view raw = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        const std::string_view line = util::trim(raw);
        if (line.empty()) continue;

        const json doc = json::parse(line, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) continue;
        const auto id = doc.find("id");
        const auto title = doc.find("title");
        if (id == doc.end() || !id->is_string() || title == doc.end() || !title->is_string()) continue;

        rpc::IssueSummary s;
        s.id = id->get<std::string>();
        s.title = title->get<std::string>();
        s.description = str_field(doc, "description");
        s.status = issues::normalize_status(str_field(doc, "status"));
        s.priority = str_field(doc, "priority");
        if (const auto t = doc.find("issue_type"); t != doc.end() && t->is_string())
            s.issue_type = t->get<std::string>();
        else
            s.issue_type = str_field(doc, "type");
        s.assignee = str_field(doc, "assignee");
        s.labels = string_array(doc, "labels");
        s.parent_id = str_field(doc, "parent_id");
        s.blocked_by = string_array(doc, "blocked_by");
        s.relates_to = string_array(doc, "relates_to");
        s.created_at = str_field(doc, "created_at");
        s.updated_at = str_field(doc, "updated_at");
        s.comments = read_comments(doc);
        s.implementation = str_field(doc, "implementation");
        std::string key = s.id;
        by_id[std::move(key)] = std::move(s);
    }

    std::vector<rpc::IssueSummary> out;
    out.reserve(by_id.size());
    for (auto& [id, issue] : by_id) out.push_back(std::move(issue));
    return out;
}

}  // namespace telmoro::local_issues
