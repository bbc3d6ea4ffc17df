// The switches in and out of the full-screen mode, behind an interface so the
// loop runs over a test backend too.
#pragma once

#include "util/error.hpp"

namespace telmoro::tui {

class ScreenModes {
  public:
    virtual ~ScreenModes() = default;
    // Raw mode, the alternate screen and mouse capture on, then a flush.
    virtual Status enter() = 0;
    // Raw mode off, the alternate screen left, mouse capture off, a flush.
    virtual Status leave() = 0;
};

}  // namespace telmoro::tui
