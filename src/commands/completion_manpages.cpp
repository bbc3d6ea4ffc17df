// Not built yet: completion scripts and manual pages.
#include "commands/completion_manpages.hpp"

namespace telmoro::commands {

Status run_completion(std::string_view) {
    return fail("`telmoro completion` is not available yet");
}

Status run_manpages(const std::filesystem::path&) {
    return fail("`telmoro manpages` is not available yet");
}

}  // namespace telmoro::commands
