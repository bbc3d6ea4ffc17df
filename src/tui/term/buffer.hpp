// The cell grid a frame is drawn into, and the diff between two frames.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tui/term/geometry.hpp"
#include "tui/term/style.hpp"
#include "tui/term/text.hpp"

namespace telmoro::tui::term {

// What one cell shows: a glyph of up to 15 bytes (extra combining marks are
// dropped), or nothing when the cell is covered by the wide glyph to its left.
class Symbol {
  public:
    static constexpr std::size_t kCapacity = 15;

    constexpr Symbol() : bytes_{' '}, size_(1) {}
    explicit Symbol(std::string_view s) { assign(s); }

    void assign(std::string_view s);
    std::string_view view() const { return {bytes_.data(), size_}; }
    bool empty() const { return size_ == 0; }

    friend bool operator==(const Symbol& a, const Symbol& b) {
        return a.size_ == b.size_ && std::string_view(a.bytes_.data(), a.size_) ==
                                         std::string_view(b.bytes_.data(), b.size_);
    }

  private:
    std::array<char, kCapacity> bytes_{};
    std::uint8_t size_ = 0;
};

struct Cell {
    Symbol symbol;
    // Columns the glyph takes: 1 or 2; 0 for the second half of a wide glyph.
    std::uint8_t width = 1;
    CellStyle style;

    friend bool operator==(const Cell&, const Cell&) = default;
};

class Buffer {
  public:
    Buffer() = default;
    explicit Buffer(Rect area);

    const Rect& area() const { return area_; }
    // Blank cells in the default style, keeping the area.
    void reset();
    // A new area, every cell blank.
    void resize(Rect area);

    const Cell& cell(int x, int y) const { return cells_[index(x, y)]; }
    const std::vector<Cell>& cells() const { return cells_; }

    // Writes one glyph at (x, y) with `style` patched over the cell's style.
    // A wide glyph takes the next cell too; halves of wide glyphs that it
    // overwrites become blanks. Nothing happens outside the area or when a
    // wide glyph does not fit.
    void put(int x, int y, std::string_view symbol, int width, const Style& style);
    // Resets one cell to a blank in the default style (halves of a wide glyph
    // it cuts become blanks too).
    void clear_cell(int x, int y);

    // Draws `text` from (x, y) rightwards, at most `max_width` columns and
    // never past the area's right edge; stops at the first wide glyph that
    // does not fit. Returns the column after the last glyph drawn.
    int set_string(int x, int y, std::string_view text, const Style& style,
                   int max_width = 1 << 30);
    // Each span with the line's style under its own.
    int set_line(int x, int y, const Line& line, int max_width, const Style& base = {});
    // Patches the style of every cell of `rect` (cut to the area).
    void set_style(const Rect& rect, const Style& style);

    // The row's symbols as text (second halves of wide glyphs add nothing).
    std::string row_text(int y) const;

  private:
    int draw_text(int x, int y, std::string_view text, const Style& style, int limit,
                  bool& stopped);
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y - area_.y) * static_cast<std::size_t>(area_.width) +
               static_cast<std::size_t>(x - area_.x);
    }

    Rect area_;
    std::vector<Cell> cells_;
};

// A changed cell of the next frame.
struct CellUpdate {
    int x;
    int y;
    const Cell* cell;
};

// Cells of `next` to write over a screen showing `prev` (same area); cells
// covered by a wide glyph written in the same pass are left out.
void diff(const Buffer& prev, const Buffer& next, std::vector<CellUpdate>& out);

}  // namespace telmoro::tui::term
