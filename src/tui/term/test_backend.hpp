// An in-memory screen for tests: it plays the bytes the toolkit writes.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tui/term/backend.hpp"
#include "tui/term/buffer.hpp"

namespace telmoro::tui::term {

// Understands what the toolkit writes (cursor moves, SGR, screen clear,
// private modes, OSC strings) and keeps every byte for inspection.
class TestBackend final : public Backend {
  public:
    TestBackend(int width, int height);

    // The size reported from now on; the screen is blanked, as after a resize.
    void resize(int width, int height);

    Result<Size> size() override;
    Status write(std::string_view bytes) override;
    Status flush() override;

    const Buffer& screen() const { return screen_; }
    const Cell& cell(int x, int y) const { return screen_.cell(x, y); }
    std::string row(int y) const { return screen_.row_text(y); }
    std::vector<std::string> rows() const;

    // Every byte written since construction or the last take_written().
    const std::string& written() const { return written_; }
    std::string take_written();
    int flushes() const { return flushes_; }

    // Private modes (e.g. 25 for the cursor, 1049 for the alternate screen) set on.
    bool mode(int number) const { return modes_.contains(number); }
    bool cursor_visible() const { return mode(25); }
    // Payloads of the OSC strings received (e.g. "52;c;aGk=").
    const std::vector<std::string>& osc_strings() const { return osc_; }

  private:
    void csi(std::string_view params, char final);
    void sgr(std::string_view params);
    void print(std::string_view bytes);

    Buffer screen_;
    CellStyle pen_;
    int cx_ = 0, cy_ = 0;
    std::set<int> modes_{25};
    std::vector<std::string> osc_;
    std::string written_;
    std::string pending_;  // an incomplete sequence or character
    int flushes_ = 0;
};

}  // namespace telmoro::tui::term
