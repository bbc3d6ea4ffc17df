// A small full-screen program drawn with the toolkit, driven by the tmux check.
// Keys: q quits; x throws an uncaught exception; a aborts; s (in the
// "session" mode) leaves the full-screen mode as a suspended action does,
// switches echo off as a password prompt does and waits to be stopped. Any
// other key is shown on the screen.
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tui/term/ansi.hpp"
#include "tui/term/block.hpp"
#include "tui/term/input.hpp"
#include "tui/term/layout.hpp"
#include "tui/term/paragraph.hpp"
#include "tui/term/table.hpp"
#include "tui/term/terminal.hpp"
#include "tui/term/tty.hpp"

using namespace telmoro::tui::term;

namespace {

std::string describe(const Event& event) {
    if (std::holds_alternative<MouseEvent>(event)) return "mouse";
    const KeyEvent& k = std::get<KeyEvent>(event);
    std::string name;
    switch (k.code) {
        case KeyCode::Char:
            name = k.ch < 0x80 ? std::string(1, static_cast<char>(k.ch)) : "char";
            break;
        case KeyCode::Up:
            name = "Up";
            break;
        case KeyCode::Down:
            name = "Down";
            break;
        case KeyCode::Enter:
            name = "Enter";
            break;
        case KeyCode::Esc:
            name = "Esc";
            break;
        case KeyCode::F:
            name = "F" + std::to_string(k.function);
            break;
        default:
            name = "other";
            break;
    }
    if (k.modifiers & kControl) name = "Ctrl+" + name;
    if (k.modifiers & kAlt) name = "Alt+" + name;
    return name;
}

void draw(Frame& f, const std::string& last) {
    const auto rows = split(f.area(), Direction::Vertical, {Length(3), Min(0), Length(1)});
    f.render(Block{.borders = kBorderAll,
                   .title = Line(" Toolkit demo "),
                   .title_alignment = Alignment::Center},
             rows[0]);
    Table table;
    table.block = Block{.borders = kBorderAll, .title = Line(" Items ")};
    table.header = Row{.cells = {"ID", "Name"}, .style = Style().bold(), .bottom_margin = 1};
    table.widths = {Length(6), Min(10)};
    table.rows = {Row{.cells = {"1", "first 日本"}}, Row{.cells = {"2", "second"}}};
    f.render(table, rows[1]);
    f.render(Paragraph{.text = Text(Line("last key: " + last, Style().fg(NamedColor::Cyan)))},
             rows[2]);
}

// Off the full screen with echo off, as a password prompt leaves it.
[[noreturn]] void suspend_and_wait() {
    (void)leave_full_screen();
    termios t{};
    ::tcgetattr(STDIN_FILENO, &t);
    t.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
    std::fputs("suspended\n", stdout);
    std::fflush(stdout);
    while (true) ::pause();
}

int run(bool crash_allowed, bool session) {
    if (session && !begin_session()) return 1;
    if (auto s = enter_full_screen(); !s) {
        std::fprintf(stderr, "Error: %s\n", s.error().message().c_str());
        return 1;
    }
    install_fatal_restore_hook();
    TtyBackend backend;
    auto terminal = Terminal::create(backend);
    if (!terminal) return 1;
    Input input;
    std::string last = "none";
    while (true) {
        if (!terminal->draw([&](Frame& f) { draw(f, last); })) break;
        auto ready = input.poll(std::chrono::milliseconds(100));
        if (!ready) break;
        if (!*ready) continue;
        auto event = input.read();
        if (!event) break;
        last = describe(*event);
        if (last == "q") break;
        if (crash_allowed && last == "x") throw std::runtime_error("demo internal error");
        if (crash_allowed && last == "a") std::abort();
        if (session && last == "s") suspend_and_wait();
    }
    const auto left = leave_full_screen();
    const auto shown = terminal->show_cursor();
    return left && shown ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "normal";
    return run(mode == "crash", mode == "session");
}
