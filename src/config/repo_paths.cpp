/*
 * Keeps the map from repository slug to local issue file in repo_paths.json in the configuration
 * directory. Loading gives an empty map on any problem, and saving writes pretty JSON atomically
 * with mode 0644.
 */
#include "config/repo_paths.hpp"

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "util/atomic_file.hpp"
#include "util/utf8.hpp"

namespace telmoro::config {

using nlohmann::json;

Result<std::filesystem::path> repo_paths_path() {
    auto dir = config_dir();
    if (!dir) return fail(dir.error());
    return *dir / "repo_paths.json";
}

std::map<std::string, std::string> load_repo_paths() {
    auto path = repo_paths_path();
    if (!path) return {};
    auto text = util::read_file(*path);
    if (!text || !util::is_valid_utf8(*text)) return {};
    // Parsing with exceptions off marks bad JSON as discarded instead of throwing.
    const json doc = json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return {};
    std::map<std::string, std::string> out;
    for (const auto& [slug, value] : doc.items()) {
        // A single non-string value discards the whole map, not just that entry.
        if (!value.is_string()) return {};
        out[slug] = value.get<std::string>();
    }
    return out;
}

Status save_repo_paths(const std::map<std::string, std::filesystem::path>& paths) {
    auto path = repo_paths_path();
    if (!path) return fail(path.error());
    json doc = json::object();  // std::map order: ascending slug
    for (const auto& [slug, file] : paths) doc[util::lossy_utf8(slug)] = util::lossy_utf8(file.native());
    return util::write_file_atomic(*path, doc.dump(2, ' ', false, json::error_handler_t::replace),
                                   0644);
}

}  // namespace telmoro::config
