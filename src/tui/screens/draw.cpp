// The whole screen, by the current view.
#include "tui/app/app.hpp"
#include "tui/screens/screens.hpp"
#include "tui/term/frame.hpp"

namespace telmoro::tui {

// Dispatches on the active alternative of the view variant, with each branch compiled only for its
// own type. Every screen receives the whole frame area and lays out its own header, body and
// footer.
void App::draw(term::Frame& frame) const {
    const term::Rect area = frame.area();
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, View::Dashboard>) dashboard::draw(frame, area, *this);
            if constexpr (std::is_same_v<V, View::Repo>) repo::draw(frame, area, *this);
            if constexpr (std::is_same_v<V, View::Admin>) admin::draw(frame, area, *this);
            if constexpr (std::is_same_v<V, View::Servers>) servers::draw(frame, area, *this);
        },
        view.value);
}

}  // namespace telmoro::tui
