#include "tui/term/wrap.hpp"

namespace telmoro::tui::term {

void line_glyphs(const Line& line, const Style& base, std::vector<StyledGlyph>& out) {
    out.clear();
    const Style line_style = base.patch(line.style);
    for (const Span& span : line.spans) {
        const Style s = line_style.patch(span.style);
        for_each_glyph(span.content, [&](std::string_view sym, int w) {
            out.push_back(StyledGlyph{sym, w, s});
        });
    }
}

namespace {

bool is_blank(const StyledGlyph& g) {
    return g.symbol == " ";
}

}  // namespace

void wrap_rows(const std::vector<StyledGlyph>& glyphs, int width, std::vector<RowRange>& out) {
    out.clear();
    const std::size_t n = glyphs.size();
    if (width <= 0) {
        out.push_back({0, n});
        return;
    }
    std::size_t row_start = 0;
    int row_width = 0;
    std::size_t i = 0;
    // Dropped glyphs (too wide, or the blank of a break) are kept out of the rows
    // by ending a row before them and starting the next after them.
    auto end_row = [&](std::size_t end, std::size_t next_start) {
        out.push_back({row_start, end});
        row_start = next_start;
        row_width = 0;
    };
    while (i < n) {
        if (is_blank(glyphs[i])) {
            if (row_width + 1 <= width) {
                ++row_width;
                ++i;
            } else {
                end_row(i, i + 1);
                ++i;
            }
            continue;
        }
        std::size_t j = i;
        int word = 0;
        while (j < n && !is_blank(glyphs[j])) word += glyphs[j++].width;
        if (row_width + word <= width) {
            row_width += word;
            i = j;
            continue;
        }
        if (row_width > 0) {
            end_row(i, i);
            continue;
        }
        // A word longer than a whole row.
        for (; i < j; ++i) {
            const int w = glyphs[i].width;
            if (w > width) {
                if (row_width > 0)
                    end_row(i, i + 1);
                else
                    row_start = i + 1;
                continue;
            }
            if (row_width + w > width) end_row(i, i);
            row_width += w;
        }
    }
    // A break on the last glyph leaves nothing for another row.
    if (out.empty() || row_start < n) out.push_back({row_start, n});
}

}  // namespace telmoro::tui::term
