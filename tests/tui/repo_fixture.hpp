// The Repo screen's state built directly, keys made by hand, and frames drawn into the test
// backend.
#pragma once

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "net/messages.hpp"
#include "tui/app/app.hpp"
#include "tui/screens/screens.hpp"
#include "tui/term/terminal.hpp"
#include "tui/term/test_backend.hpp"

namespace telmoro::tui::testing {

inline constexpr const char* kSlug = "acme/widgets";

inline term::KeyEvent key(term::KeyCode code) {
    term::KeyEvent k;
    k.code = code;
    return k;
}
inline term::KeyEvent ch(char32_t c) {
    term::KeyEvent k = key(term::KeyCode::Char);
    k.ch = c;
    return k;
}

inline rpc::IssueSummary summary(std::string id, std::string title, std::string status = "open") {
    rpc::IssueSummary s;
    s.id = std::move(id);
    s.title = std::move(title);
    s.status = std::move(status);
    s.priority = "2";
    s.issue_type = "task";
    s.updated_at = "2024-01-01T00:00:00Z";
    return s;
}

inline rpc::Comment comment(std::string id, std::string author, std::string text) {
    rpc::Comment c;
    c.id = std::move(id);
    c.author = std::move(author);
    c.text = std::move(text);
    c.created_at = "2024-02-03T04:05:06Z";
    return c;
}

// An App viewing kSlug on server "t", its web address set.
inline App repo_app(std::optional<local_issues::TelmoroContext> context = std::nullopt) {
    App app({}, {{"t", "https://web.example"}}, std::move(context));
    app.view.value = View::Repo{"t", kSlug};
    return app;
}

// Shows `issues`, all of them passing the filter.
inline void show(App& app, std::vector<rpc::IssueSummary> issues) {
    app.issues = std::move(issues);
    app.filtered.resize(app.issues.size());
    std::iota(app.filtered.begin(), app.filtered.end(), std::size_t{0});
}

// One frame of the App into `backend`.
inline void draw(const App& app, term::TestBackend& backend) {
    auto terminal = term::Terminal::create(backend);
    ASSERT_TRUE(terminal.has_value());
    ASSERT_TRUE(terminal->draw([&](term::Frame& f) { app.draw(f); }).has_value());
}

inline std::vector<std::string> screen(const App& app, int width = 200, int height = 40) {
    term::TestBackend backend(width, height);
    draw(app, backend);
    return backend.rows();
}

// The text of `n` cells from column x of row y (halves of wide glyphs skipped).
inline std::string cells(const term::TestBackend& backend, int x, int y, int n) {
    std::string out;
    for (int i = x; i < x + n; ++i)
        if (backend.cell(i, y).width > 0) out += backend.cell(i, y).symbol.view();
    return out;
}

// Row and column of the first occurrence of `text` on screen, or (-1, -1).
inline std::pair<int, int> find_text(const term::TestBackend& backend, std::string_view text) {
    const auto rows = backend.rows();
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
        const auto at = rows[y].find(text);
        if (at == std::string::npos) continue;
        // Byte offset to column: count the code points before it (test texts are narrow).
        int x = 0;
        for (std::size_t i = 0; i < at; ++i)
            if ((static_cast<unsigned char>(rows[y][i]) & 0xC0) != 0x80) ++x;
        return {y, x};
    }
    return {-1, -1};
}

}  // namespace telmoro::tui::testing
