// What every screen shares: the frame layout, header and footer, the table,
// popup and form conventions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tui/palette.hpp"
#include "tui/term/block.hpp"
#include "tui/term/frame.hpp"
#include "tui/term/geometry.hpp"
#include "tui/term/style.hpp"
#include "tui/term/table.hpp"
#include "tui/term/text.hpp"

namespace telmoro::tui::chrome {

inline term::Style fg(term::Color color) {
    return term::Style().fg(color);
}

// Header (3 rows), body (the rest), footer (1 row), top to bottom.
struct FrameAreas {
    term::Rect header;
    term::Rect body;
    term::Rect footer;
};
FrameAreas frame_layout(const term::Rect& area);

// The bordered header box with its title centred on the top border.
void draw_header(term::Frame& frame, const term::Rect& area, std::string title);
// One line from the footer's left edge, cut at its right edge.
void draw_footer(term::Frame& frame, const term::Rect& area, std::string_view text,
                 term::Style style);

// A list's box: bordered, foreground on background, title at the left.
term::Block table_block(std::string title, term::Color border = palette::kBorder);
// Column titles in muted bold, an empty row below them.
term::Row header_row(std::vector<term::Line> titles);
inline term::Style selected_row_style() {
    return term::Style().fg(palette::kForeground).bg(palette::kSurface);
}

// A popup over `body`: min(width_limit, body width - 4) wide, `height` high,
// centred; cut to the frame when drawn.
term::Rect popup_area(const term::Rect& body, int width_limit, int height);
// Blanks `area` and draws the popup's box over it; returns the area inside.
term::Rect draw_popup(term::Frame& frame, const term::Rect& area, std::string title,
                      term::Color border = palette::kAccent);

// One field of a form: the label padded to 15 columns in dim, then the value.
struct FormField {
    std::string_view label;
    std::string_view text;
    std::string_view placeholder;
    bool focused = false;
    // Shows one "*" per byte of the text instead of the text.
    bool masked = false;
};
term::Line form_line(const FormField& field);

// `text` when it has at most `longest` bytes, else its first `kept` bytes
// (fewer where that would split a character) followed by "...".
std::string shorten_bytes(std::string_view text, std::size_t longest, std::size_t kept);

}  // namespace telmoro::tui::chrome
