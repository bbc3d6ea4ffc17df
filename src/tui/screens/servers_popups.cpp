// The add-server form, the rename dialog and the remove confirmation.
#include "tui/screens/servers_popups.hpp"

#include <algorithm>
#include <string>

#include "tui/app/app.hpp"
#include "tui/screens/chrome.hpp"

namespace telmoro::tui::servers {
namespace {

using chrome::fg;
using term::Span;

// Opens the add-server form 60 wide, at most 8 tall and at most two rows shorter than the body.
// The two fields are drawn on every other row of the inner area.
void draw_add_form(term::Frame& frame, const term::Rect& body, const App& app) {
    const int height = std::min(8, std::max(0, body.height - 2));
    const term::Rect inner =
        chrome::draw_popup(frame, chrome::popup_area(body, 60, height), " Add Server ");
    const ServerForm& form = app.server_form;
    const chrome::FormField fields[] = {
        {.label = "Server URL:",
         .text = form.server_url,
         .placeholder = "https://telmoro.example.com",
         .focused = app.server_form_field == 0},
        {.label = "Alias:",
         .text = form.alias,
         .placeholder = "(auto-derived from URL)",
         .focused = app.server_form_field == 1},
    };
    // Field i goes on inner row 2*i, and the loop stops once that row falls outside the inner
    // area. For example, an inner height of 1 shows only the URL field, and a height of 0 shows
    // none.
    for (int i = 0; i < 2 && 2 * i < inner.height; ++i)
        frame.buffer().set_line(inner.x, inner.y + 2 * i, chrome::form_line(fields[i]),
                                inner.width);
}

// Draws a single line on the first inner row. It returns early when the popup is too small to have
// an inner area.
void draw_one_line(term::Frame& frame, const term::Rect& inner, const term::Line& line) {
    if (inner.empty()) return;
    frame.buffer().set_line(inner.x, inner.y, line, inner.width);
}

void draw_rename(term::Frame& frame, const term::Rect& body, const App& app) {
    const term::Rect inner =
        chrome::draw_popup(frame, chrome::popup_area(body, 45, 5), " Rename Server ");
    // The new alias typed so far is followed by "|" as a cursor.
    draw_one_line(frame, inner,
                  term::Line({Span("New alias: ", fg(palette::kDim)),
                              Span(app.rename_input + "|", fg(palette::kForeground))}));
}

void draw_confirm_remove(term::Frame& frame, const term::Rect& body, const App& app) {
    const term::Rect inner = chrome::draw_popup(frame, chrome::popup_area(body, 50, 5),
                                                " Confirm Remove ", palette::kRed);
    draw_one_line(
        frame, inner,
        term::Line({Span("Remove server ", fg(palette::kForeground)),
                    Span(app.selected_server_alias().value_or("?"), fg(palette::kAccent).bold()),
                    Span("? (y/n)", fg(palette::kForeground))}));
}

}  // namespace

// Each open popup is drawn in this order. If more than one flag is set, a later popup covers an
// earlier one.
void draw_popups(term::Frame& frame, term::Rect body, const App& app) {
    if (app.server_form_open) draw_add_form(frame, body, app);
    if (app.rename_open) draw_rename(frame, body, app);
    if (app.confirm_remove_open) draw_confirm_remove(frame, body, app);
}

}  // namespace telmoro::tui::servers
