// Where frames go: the real terminal or an in-memory screen.
#pragma once

#include <string_view>

#include "tui/term/geometry.hpp"
#include "util/error.hpp"

namespace telmoro::tui::term {

class Backend {
  public:
    virtual ~Backend() = default;
    // The screen size in cells, asked before every frame.
    virtual Result<Size> size() = 0;
    // Bytes for the screen; a frame arrives as one call.
    virtual Status write(std::string_view bytes) = 0;
    virtual Status flush() = 0;
};

}  // namespace telmoro::tui::term
