// The full-screen switches on the process's real terminal.
#pragma once

#include "tui/screen_modes.hpp"

namespace telmoro::tui {

class TtyScreenModes final : public ScreenModes {
  public:
    Status enter() override;
    Status leave() override;
};

}  // namespace telmoro::tui
