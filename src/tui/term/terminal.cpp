/*
 * Double-buffered drawing: prepare resets the current buffer, the caller draws into it, and
 * flush_frame diffs it against the other buffer, sends the changed cells in one backend write and
 * flips current_ so the frame just drawn becomes the previous one. A size change or clear sets
 * repaint_, which makes the next flush clear the screen and diff against a blank buffer.
 */
#include "tui/term/terminal.hpp"

#include "tui/term/ansi.hpp"

namespace telmoro::tui::term {

Result<Terminal> Terminal::create(Backend& backend) {
    auto size = backend.size();
    if (!size) return fail(size.error());
    return Terminal(backend, *size);
}

Terminal::Terminal(Backend& backend, Size size) : backend_(&backend) {
    const Rect area{0, 0, size.width, size.height};
    buffers_[0].resize(area);
    buffers_[1].resize(area);
}

Status Terminal::prepare() {
    auto size = backend_->size();
    if (!size) return fail(size.error());
    const Rect area{0, 0, size->width, size->height};
    // Both buffers take the new area, and the repaint keeps the next diff from relying on what the
    // screen showed before.
    if (area != buffers_[current_].area()) {
        buffers_[0].resize(area);
        buffers_[1].resize(area);
        repaint_ = true;
    }
    buffers_[current_].reset();
    return {};
}

Status Terminal::clear() {
    buffers_[1 - current_].reset();
    repaint_ = true;
    return {};
}

Status Terminal::flush_frame() {
    Buffer& next = buffers_[current_];
    Buffer& prev = buffers_[1 - current_];
    out_.clear();
    if (repaint_) {
        // The screen is blank after this, which is what a reset buffer shows.
        prev.reset();
        out_ += ansi::kResetStyle;
        out_ += ansi::kClearScreen;
        repaint_ = false;
    }
    diff(prev, next, updates_);
    if (!updates_.empty()) {
        CellStyle style;
        out_ += ansi::kResetStyle;
        // -1 marks the cursor position as unknown, so the first update always gets an explicit
        // move; after that a move is sent only when a cell is not where the last write left the
        // cursor.
        int cx = -1, cy = -1;
        for (const CellUpdate& u : updates_) {
            if (u.x != cx || u.y != cy) ansi::append_move(out_, u.x, u.y);
            ansi::append_style_change(out_, style, u.cell->style);
            style = u.cell->style;
            if (u.cell->width == 0) {
                out_ += ' ';
                cx = u.x + 1;
            } else {
                out_ += u.cell->symbol.view();
                // Terminals disagree on the width of some wide glyphs: move
                // explicitly after one rather than trust where the cursor is.
                cx = u.cell->width == 2 ? -1 : u.x + 1;
            }
            cy = u.y;
        }
        out_ += ansi::kResetStyle;
    }
    // The hide sequence goes out only when the cursor was shown, so an unchanged frame still
    // writes nothing.
    if (cursor_visible_) {
        out_ += ansi::kHideCursor;
        cursor_visible_ = false;
    }
    current_ = 1 - current_;
    if (out_.empty()) return {};
    TELMORO_TRY(backend_->write(out_));
    return backend_->flush();
}

Status Terminal::show_cursor() {
    TELMORO_TRY(backend_->write(ansi::kShowCursor));
    TELMORO_TRY(backend_->flush());
    cursor_visible_ = true;
    return {};
}

Status Terminal::hide_cursor() {
    TELMORO_TRY(backend_->write(ansi::kHideCursor));
    TELMORO_TRY(backend_->flush());
    cursor_visible_ = false;
    return {};
}

}  // namespace telmoro::tui::term
