// Keys of the new-issue form: the title, the cycled type and priority, submit and cancel.
#include <algorithm>
#include <array>
#include <string_view>

#include "tui/app/app.hpp"
#include "util/utf8.hpp"

namespace telmoro::tui {
namespace {

// The order is the cycle order for Left and Right.
constexpr std::array<std::string_view, 6> kTypes = {"task", "bug",   "feature",
                                                    "epic", "chore", "decision"};
constexpr std::array<std::string_view, 5> kPriorities = {"0", "1", "2", "3", "4"};

// A value not in the list counts as index 0. Moving back adds N - 1 modulo N: at "0" with N = 5
// that is (0 + 4) % 5 = 4, giving "4". Forward from "decision" (5) wraps to "task"; an unknown
// value moving forward becomes list[1].
template <std::size_t N>
void cycle(std::string& value, const std::array<std::string_view, N>& list, bool forward) {
    const auto it = std::find(list.begin(), list.end(), value);
    const std::size_t at = it == list.end() ? 0 : static_cast<std::size_t>(it - list.begin());
    value = list[(at + (forward ? 1 : N - 1)) % N];
}

// Drops the trailing continuation bytes and then the lead byte, so one whole UTF-8 code point
// goes.
void pop_last_char(std::string& text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty()) text.pop_back();
}

// Field 0 is the title, 1 the type, 2 the priority; Left and Right on the title change nothing.
void cycle_field(App& app, bool forward) {
    if (app.new_issue_field == 1) cycle(app.new_issue_form.issue_type, kTypes, forward);
    if (app.new_issue_field == 2) cycle(app.new_issue_form.priority, kPriorities, forward);
}

// A title that is empty after trimming keeps the form open with a status message. Otherwise the
// form closes and a CreateIssue action with the trimmed title, type and priority is queued in
// pending_action.
void submit(App& app) {
    const std::string_view title = util::trim(app.new_issue_form.title);
    if (title.empty()) {
        app.set_status("Title is required.");
        return;
    }
    app.new_issue_open = false;
    app.pending_action = PendingAction{PendingAction::CreateIssue{
        std::string(title), app.new_issue_form.issue_type, app.new_issue_form.priority}};
}

}  // namespace

Result<bool> App::handle_new_issue_key(const term::KeyEvent& key) {
    switch (key.code) {
        case term::KeyCode::Char:
            // Typed characters only reach the title; the type and priority change only through
            // Left and Right.
            if (new_issue_field == 0) util::append_utf8(new_issue_form.title, key.ch);
            break;
        case term::KeyCode::Backspace:
            if (new_issue_field == 0) pop_last_char(new_issue_form.title);
            break;
        case term::KeyCode::Left:
            cycle_field(*this, false);
            break;
        case term::KeyCode::Right:
            cycle_field(*this, true);
            break;
        case term::KeyCode::Up:
        case term::KeyCode::BackTab:
            if (new_issue_field > 0) --new_issue_field;
            break;
        case term::KeyCode::Down:
        case term::KeyCode::Tab:
            if (new_issue_field < 2) ++new_issue_field;
            break;
        case term::KeyCode::Enter:
            submit(*this);
            break;
        case term::KeyCode::Esc:
            new_issue_open = false;
            break;
        default:
            break;
    }
    return false;
}

}  // namespace telmoro::tui
