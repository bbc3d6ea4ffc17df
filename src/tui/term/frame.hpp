// The frame handed to drawing code: the whole screen's buffer.
#pragma once

#include "tui/term/buffer.hpp"
#include "tui/term/geometry.hpp"

namespace telmoro::tui::term {

class Frame {
  public:
    explicit Frame(Buffer& buffer) : buffer_(buffer) {}

    Rect area() const { return buffer_.area(); }
    Buffer& buffer() { return buffer_; }

    // Widgets have `void render(Rect, Buffer&) const`; what lies outside the
    // frame is cut off before they see the rectangle.
    template <class Widget>
    void render(const Widget& widget, const Rect& area) {
        widget.render(area.intersection(buffer_.area()), buffer_);
    }

  private:
    Buffer& buffer_;
};

}  // namespace telmoro::tui::term
