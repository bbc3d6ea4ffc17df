// Terminal input events and the pure decoder that turns input bytes into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace telmoro::tui::term {

using KeyModifiers = std::uint8_t;
inline constexpr KeyModifiers kShift = 1 << 0;
inline constexpr KeyModifiers kAlt = 1 << 1;
inline constexpr KeyModifiers kControl = 1 << 2;
inline constexpr KeyModifiers kSuper = 1 << 3;

enum class KeyCode : std::uint8_t {
    Char,
    Enter,
    Tab,
    BackTab,
    Backspace,
    Esc,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F,        // function key, number in KeyEvent::function
    Unknown,  // a complete sequence we do not know; bytes in KeyEvent::raw
};

struct KeyEvent {
    KeyCode code = KeyCode::Unknown;
    char32_t ch = 0;   // for Char
    int function = 0;  // for F: 1 to 12
    KeyModifiers modifiers = 0;
    std::string raw;  // for Unknown

    bool is_ctrl_c() const {
        return code == KeyCode::Char && (ch == U'c' || ch == U'C') && (modifiers & kControl);
    }
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

enum class MouseAction : std::uint8_t {
    Press,
    Release,
    Drag,
    Move,
    ScrollUp,
    ScrollDown,
    ScrollLeft,
    ScrollRight,
};
enum class MouseButton : std::uint8_t { None, Left, Middle, Right };

struct MouseEvent {
    MouseAction action = MouseAction::Move;
    MouseButton button = MouseButton::None;
    int column = 0;  // 0-based
    int row = 0;
    KeyModifiers modifiers = 0;
    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

using Event = std::variant<KeyEvent, MouseEvent>;

// Fed raw bytes as they arrive, yields whole events. Bytes that may still
// be the start of a longer sequence (a lone ESC, half a UTF-8 character,
// an unfinished CSI) wait until more bytes come or expire() says that none
// came in time; so ESC then "a" is Alt+a, ESC alone then a pause is Esc.
class KeyDecoder {
  public:
    void feed(std::string_view bytes);
    // The next whole event, or none while the buffered bytes are incomplete.
    std::optional<Event> next();
    // Bytes are waiting for the rest of a sequence.
    bool pending() const;
    // No more bytes came in time: what is buffered is complete as it stands.
    void expire() { expired_ = true; }
    // Forgets every buffered byte.
    void clear() {
        buf_.clear();
        pos_ = 0;
        expired_ = false;
    }

  private:
    std::string buf_;
    std::size_t pos_ = 0;
    bool expired_ = false;
};

}  // namespace telmoro::tui::term
