// The frame layout and the box, table, popup and form conventions.
#include "tui/screens/chrome.hpp"

#include <fmt/format.h>

#include "tui/term/layout.hpp"

namespace telmoro::tui::chrome {

using term::Style;

// Splits the area into 3 fixed rows, the remainder, and 1 fixed row. For example, a 24-row area
// gives header rows 0 to 2, body rows 3 to 22 and footer row 23.
FrameAreas frame_layout(const term::Rect& area) {
    const auto rows = term::split(area, term::Direction::Vertical,
                                  {term::Length(3), term::Min(0), term::Length(1)});
    return {rows[0], rows[1], rows[2]};
}

void draw_header(term::Frame& frame, const term::Rect& area, std::string title) {
    frame.render(term::Block{.borders = term::kBorderAll,
                             .border_style = fg(palette::kBorder),
                             .style = Style().fg(palette::kForeground).bg(palette::kSurface),
                             .title = term::Line(std::move(title)),
                             .title_alignment = term::Alignment::Center},
                 area);
}

void draw_footer(term::Frame& frame, const term::Rect& area, std::string_view text, Style style) {
    // Intersecting with the frame keeps set_string inside the screen when the footer lies partly
    // outside it. An area wholly outside the frame, or of zero size, draws nothing.
    const term::Rect cut = area.intersection(frame.area());
    if (cut.empty()) return;
    frame.buffer().set_string(cut.x, cut.y, text, style, cut.width);
}

// Uses the border colour by default. Callers pass the accent colour to mark the pane that has
// focus.
term::Block table_block(std::string title, term::Color border) {
    return term::Block{.borders = term::kBorderAll,
                       .border_style = fg(border),
                       .style = Style().fg(palette::kForeground).bg(palette::kBackground),
                       .title = term::Line(std::move(title))};
}

term::Row header_row(std::vector<term::Line> titles) {
    // The bottom margin of 1 leaves the blank row between the titles and the first data row.
    return term::Row{.cells = std::move(titles),
                     .style = Style().fg(palette::kMuted).bold(),
                     .bottom_margin = 1};
}

term::Rect popup_area(const term::Rect& body, int width_limit, int height) {
    // Leaves 2 columns on each side of the body where possible, capped by width_limit and never
    // below 0. For example, a body 50 wide with a limit of 60 gives 46, and a body 3 wide gives 0.
    return term::centered(body, std::min(width_limit, std::max(0, body.width - 4)), height);
}

term::Rect draw_popup(term::Frame& frame, const term::Rect& area, std::string title,
                      term::Color border) {
    // Clearing first stops the table underneath from showing through cells that the box leaves
    // unpainted.
    frame.render(term::Clear{}, area);
    const term::Block box{.borders = term::kBorderAll,
                          .border_style = fg(border),
                          .style = Style().bg(palette::kSurface),
                          .title = term::Line(std::move(title))};
    frame.render(box, area);
    // The inner area comes from the visible part of the popup, so callers that write into it stay
    // within the frame.
    return box.inner(area.intersection(frame.area()));
}

term::Line form_line(const FormField& field) {
    term::Line line;
    line.spans.emplace_back(fmt::format("{:<15}", field.label), fg(palette::kDim));
    // Masking counts bytes, so a multi-byte character shows as several stars.
    const std::string shown =
        field.masked ? std::string(field.text.size(), '*') : std::string(field.text);
    if (field.focused) {
        // A focused field shows its text followed by a "|" cursor, even when the text is empty.
        // The placeholder appears only in unfocused empty fields.
        line.spans.emplace_back(shown + "|", fg(palette::kForeground));
    } else if (!field.text.empty()) {
        line.spans.emplace_back(shown, fg(palette::kMuted));
    } else {
        line.spans.emplace_back(std::string(field.placeholder), fg(palette::kDim).italic());
    }
    return line;
}

std::string shorten_bytes(std::string_view text, std::size_t longest, std::size_t kept) {
    if (text.size() <= longest) return std::string(text);
    std::size_t cut = std::min(kept, text.size());
    // Steps back while the byte at cut is a UTF-8 continuation byte (10xxxxxx), so the cut lands
    // on the start of a character. For example, kept 4 on "ab€x…", where € fills bytes 2 to 4,
    // moves cut to 2 and gives "ab...".
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "...";
}

}  // namespace telmoro::tui::chrome
