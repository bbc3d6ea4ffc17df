// Immediate-mode drawing: a frame is built whole, then only changed cells are written.
#pragma once

#include <string>
#include <vector>

#include "tui/term/backend.hpp"
#include "tui/term/buffer.hpp"
#include "tui/term/frame.hpp"
#include "util/error.hpp"

namespace telmoro::tui::term {

class Terminal {
  public:
    // Reads the size; the first frame repaints the whole screen.
    static Result<Terminal> create(Backend& backend);

    // Builds a frame with `render(Frame&)` and writes the cells that changed
    // since the last frame in one write, then hides the cursor. A new screen
    // size resizes the buffers and repaints everything. An unchanged frame
    // writes nothing.
    template <class Render>
    Status draw(Render&& render) {
        TELMORO_TRY(prepare());
        Frame frame(buffers_[current_]);
        render(frame);
        return flush_frame();
    }

    // Blanks the screen; the next frame repaints every cell.
    Status clear();
    Status show_cursor();
    Status hide_cursor();

    // The area of the last frame (or of the size read at creation).
    Rect area() const { return buffers_[current_].area(); }
    Backend& backend() { return *backend_; }

  private:
    explicit Terminal(Backend& backend, Size size);
    Status prepare();
    Status flush_frame();

    Backend* backend_;
    Buffer buffers_[2];
    int current_ = 0;
    bool cursor_visible_ = true;
    bool repaint_ = true;
    std::vector<CellUpdate> updates_;
    std::string out_;
};

}  // namespace telmoro::tui::term
