// Drawing into the in-memory screen and reading it back, for the toolkit tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/term/frame.hpp"
#include "tui/term/terminal.hpp"
#include "tui/term/test_backend.hpp"

namespace telmoro::tui::term::testing {

// Rows of a width × height screen after one frame drawn by `render(Frame&)`.
template <class Render>
std::vector<std::string> draw_rows(int width, int height, Render&& render) {
    TestBackend backend(width, height);
    auto terminal = Terminal::create(backend);
    EXPECT_TRUE(terminal.has_value());
    EXPECT_TRUE(terminal->draw(render).has_value());
    return backend.rows();
}

// Rows of a screen showing one widget over the whole area.
template <class Widget>
std::vector<std::string> widget_rows(int width, int height, const Widget& widget) {
    return draw_rows(width, height, [&](Frame& f) { f.render(widget, f.area()); });
}

}  // namespace telmoro::tui::term::testing
