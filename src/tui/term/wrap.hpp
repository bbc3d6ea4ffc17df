// Cutting a line into rows of a given width.
#pragma once

#include <string_view>
#include <vector>

#include "tui/term/style.hpp"
#include "tui/term/text.hpp"

namespace telmoro::tui::term {

// One glyph of a line, with the style it is drawn in.
struct StyledGlyph {
    std::string_view symbol;  // points into the line's spans
    int width;
    Style style;
};

// The glyphs of `line` in order, each span's style over the line's over `base`.
void line_glyphs(const Line& line, const Style& base, std::vector<StyledGlyph>& out);

// Row boundaries as glyph index ranges [begin, end), at least one row.
struct RowRange {
    std::size_t begin;
    std::size_t end;
};

// Word wrapping that keeps every blank but the one a break replaces: rows
// fill word by word; a word that does not fit moves to the next row (the
// blanks before it stay at the end of the row they are on); a blank that
// finds its row full becomes the break, and further blanks start the next
// row, so indentation and blanks inside code survive. A word wider than the
// width is cut between glyphs; a glyph wider than the width is dropped.
void wrap_rows(const std::vector<StyledGlyph>& glyphs, int width, std::vector<RowRange>& out);

}  // namespace telmoro::tui::term
