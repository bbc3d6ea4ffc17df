// Keys of the Repo screen. Placeholder until they are built.
#include "tui/app/app.hpp"

namespace telmoro::tui {

Result<bool> App::handle_repo_key(const term::KeyEvent&) {
    return false;
}

}  // namespace telmoro::tui
