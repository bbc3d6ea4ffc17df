// Building an App without servers and handing it keys, for the key and overlay tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "tui/app/app.hpp"
#include "tui/term/keys.hpp"
#include "tui/term/terminal.hpp"
#include "tui/term/test_backend.hpp"
#include "util/utf8.hpp"

namespace telmoro::tui::testing {

inline App empty_app() {
    return App({}, {}, std::nullopt);
}

inline term::KeyEvent ch(char32_t c, term::KeyModifiers mods = 0) {
    term::KeyEvent key;
    key.code = term::KeyCode::Char;
    key.ch = c;
    key.modifiers = mods;
    return key;
}
inline term::KeyEvent code(term::KeyCode c) {
    term::KeyEvent key;
    key.code = c;
    return key;
}

// Presses `key`; the quit flag (the call never fails here).
inline bool press(App& app, const term::KeyEvent& key) {
    auto quit = app.handle_key(key);
    EXPECT_TRUE(quit.has_value());
    return quit.value_or(false);
}

inline void type(App& app, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) press(app, ch(util::decode_at(text, i)));
}

inline rpc::IssueSummary issue(std::string id, std::string status = "open",
                               std::string updated_at = "") {
    rpc::IssueSummary s;
    s.id = std::move(id);
    s.title = "Title of " + s.id;
    s.status = std::move(status);
    s.updated_at = std::move(updated_at);
    return s;
}

// The screen after one frame of `app`.
inline std::unique_ptr<term::TestBackend> draw_app(const App& app, int width, int height) {
    auto backend = std::make_unique<term::TestBackend>(width, height);
    auto terminal = term::Terminal::create(*backend);
    EXPECT_TRUE(terminal.has_value());
    EXPECT_TRUE(terminal->draw([&](term::Frame& f) { app.draw(f); }).has_value());
    return backend;
}

}  // namespace telmoro::tui::testing
