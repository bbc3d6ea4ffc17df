// Colours, modifiers and styles that patch what lies underneath.
#pragma once

#include <cstdint>
#include <optional>

namespace telmoro::tui::term {

// The terminal's own 16-colour palette, in SGR order (30–37, then 90–97).
enum class NamedColor : std::uint8_t {
    Black,
    Red,
    Green,
    Yellow,
    Blue,
    Magenta,
    Cyan,
    Gray,
    DarkGray,
    LightRed,
    LightGreen,
    LightYellow,
    LightBlue,
    LightMagenta,
    LightCyan,
    White,
};

struct Color {
    enum class Kind : std::uint8_t { Reset, Named, Rgb };
    Kind kind = Kind::Reset;
    // Named: r holds the NamedColor; Rgb: the three channels.
    std::uint8_t r = 0, g = 0, b = 0;

    constexpr Color() = default;
    constexpr Color(NamedColor named)  // NOLINT: implicit so styles read naturally
        : kind(Kind::Named), r(static_cast<std::uint8_t>(named)) {}
    static constexpr Color reset() { return Color(); }
    static constexpr Color rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        Color c;
        c.kind = Kind::Rgb;
        c.r = red;
        c.g = green;
        c.b = blue;
        return c;
    }
    constexpr NamedColor named() const { return static_cast<NamedColor>(r); }

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

// Bit set of text modifiers.
using Modifiers = std::uint8_t;
inline constexpr Modifiers kBold = 1 << 0;
inline constexpr Modifiers kDim = 1 << 1;
inline constexpr Modifiers kItalic = 1 << 2;
inline constexpr Modifiers kReversed = 1 << 3;

// A patch: unset colours leave what is underneath, modifiers are added.
struct Style {
    std::optional<Color> foreground;
    std::optional<Color> background;
    Modifiers modifiers = 0;

    constexpr Style fg(Color c) const {
        Style s = *this;
        s.foreground = c;
        return s;
    }
    constexpr Style bg(Color c) const {
        Style s = *this;
        s.background = c;
        return s;
    }
    constexpr Style add(Modifiers m) const {
        Style s = *this;
        s.modifiers |= m;
        return s;
    }
    constexpr Style bold() const { return add(kBold); }
    constexpr Style italic() const { return add(kItalic); }
    constexpr Style dim() const { return add(kDim); }
    constexpr Style reversed() const { return add(kReversed); }

    // `over` drawn on top of this style.
    constexpr Style patch(const Style& over) const {
        Style s = *this;
        if (over.foreground) s.foreground = over.foreground;
        if (over.background) s.background = over.background;
        s.modifiers |= over.modifiers;
        return s;
    }

    friend constexpr bool operator==(const Style&, const Style&) = default;
};

// The concrete style of one cell.
struct CellStyle {
    Color fg;
    Color bg;
    Modifiers modifiers = 0;

    constexpr void apply(const Style& s) {
        if (s.foreground) fg = *s.foreground;
        if (s.background) bg = *s.background;
        modifiers |= s.modifiers;
    }
    friend constexpr bool operator==(const CellStyle&, const CellStyle&) = default;
};

}  // namespace telmoro::tui::term
