#include "issues/origin.hpp"

namespace telmoro::issues::origin {
namespace {

// The relative URL travels in the environment: --config-env splits at the
// last '=', so any byte of the absolute path is safe in the key.
constexpr std::string_view kUrlVariable = "TELMORO_ORIGIN_URL";

}  // namespace

Result<git::Output> run(const Access& access, const std::filesystem::path& dir,
                        std::vector<std::string> args) {
    args.insert(args.begin(), access.options.begin(), access.options.end());
    return git::run(dir, args, access.env);
}

bool is_relative_local_url(std::string_view url) {
    if (url.empty() || url.front() == '/') return false;
    if (url.find("://") != std::string_view::npos) return false;
    const auto colon = url.find(':');
    const auto slash = url.find('/');
    return colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon);
}

Access access_from(const std::filesystem::path& root) {
    auto out = git::run(root, {"remote", "get-url", "origin"});
    if (!out || !out->success() || !out->stdout_valid_utf8) return {};
    const std::string url = git::trimmed_stdout(*out);
    if (!is_relative_local_url(url)) return {};
    const std::string absolute = (root / url).lexically_normal().string();
    return Access{{"--config-env=url." + absolute + ".insteadOf=" + std::string(kUrlVariable)},
                  {std::string(kUrlVariable) + "=" + url}};
}

}  // namespace telmoro::issues::origin
