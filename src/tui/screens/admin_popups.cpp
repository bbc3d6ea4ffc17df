// The add and edit repository form of the admin screen.
#include "tui/screens/admin_popups.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "tui/app/app.hpp"
#include "tui/screens/chrome.hpp"

namespace telmoro::tui::admin {
namespace {

// Label and placeholder of one form field. Index i here matches admin_form_field and the texts
// array in draw_popups.
struct Slot {
    const char* label;
    const char* placeholder;
};

constexpr std::array<Slot, 5> kSlots{{
    {"GitHub URL:", "https://github.com/owner/repo"},
    {"Display Name:", "My Repository"},
    {"Sync Branch:", "auto-detected from config.yaml"},
    {"JSONL File:", "issues.jsonl"},
    {"PAT:", "ghp_... (optional, for private repos)"},
}};

// The edited repository's slug: shown as it is, never focused or sent.
term::Line slug_line(const std::string& slug) {
    term::Line line;
    // The label is padded to 15 columns like form_line's labels, so this read-only line lines up
    // with the editable fields below it.
    line.spans.emplace_back(fmt::format("{:<15}", "Repo:"), chrome::fg(palette::kDim));
    line.spans.emplace_back(slug, chrome::fg(palette::kDim));
    return line;
}

}  // namespace

void draw_popups(term::Frame& frame, term::Rect body, const App& app) {
    if (!app.admin_form_open) return;
    const bool editing = app.admin_edit_id.has_value();
    // The add form asks for 14 rows and the edit form for 12, both capped at the body height minus
    // 2 and never below 0. For example, a body 10 rows high gives 8 for either form.
    const int height = std::min(std::max(0, body.height - 2), editing ? 12 : 14);
    const term::Rect inner = chrome::draw_popup(frame, chrome::popup_area(body, 60, height),
                                                editing ? " Edit Repository " : " Add Repository ");

    const AdminForm& form = app.admin_form;
    const std::array<const std::string*, 5> texts{&form.url, &form.display_name, &form.sync_branch,
                                                  &form.jsonl_filename, &form.pat};
    // Editing shows only the first four slots. Slot 0 becomes the read-only slug, taken from
    // form.url, and the PAT slot is left out.
    const std::size_t slots = editing ? 4 : 5;
    // Fields sit on every second row. The loop stops once the next row would fall outside the
    // popup's inner height, so a short terminal shows fewer fields rather than overflowing.
    for (std::size_t i = 0; i < slots && static_cast<int>(2 * i) < inner.height; ++i) {
        // Only slot 4, the PAT, is masked. In edit mode slot 0 goes through slug_line, which takes
        // no focus flag, so it never shows a cursor.
        const term::Line line = editing && i == 0
                                    ? slug_line(form.url)
                                    : chrome::form_line({.label = kSlots[i].label,
                                                         .text = *texts[i],
                                                         .placeholder = kSlots[i].placeholder,
                                                         .focused = app.admin_form_field == i,
                                                         .masked = i == 4});
        frame.buffer().set_line(inner.x, inner.y + static_cast<int>(2 * i), line, inner.width);
    }
}

}  // namespace telmoro::tui::admin
