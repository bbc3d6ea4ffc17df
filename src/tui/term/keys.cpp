/*
 * Turns raw terminal bytes into key and mouse events. parse looks at the bytes from the decoder's
 * read position and hands them to the plain, CSI or SS3 parser. Each parser returns either
 * incomplete, which consumes nothing and waits for more bytes, or an event with the count of bytes
 * it used. The complete flag comes from expired_ and makes every parser stop waiting, turning a
 * cut-off sequence into a key or an Unknown event. KeyDecoder keeps the bytes in buf_, moves pos_
 * past each parsed event and compacts the buffer on feed.
 */
#include "tui/term/keys.hpp"

#include <charconv>
#include <vector>

namespace telmoro::tui::term {
namespace {

// Longer escape sequences than this are not waited for.
constexpr std::size_t kMaxSequence = 64;

struct Parsed {
    bool incomplete = false;
    std::size_t used = 0;
    Event event;
};

Parsed incomplete() {
    return Parsed{true, 0, KeyEvent{}};
}

Parsed key(std::size_t used, KeyCode code, KeyModifiers mods = 0) {
    KeyEvent k;
    k.code = code;
    k.modifiers = mods;
    return Parsed{false, used, std::move(k)};
}

Parsed character(std::size_t used, char32_t ch, KeyModifiers mods = 0) {
    KeyEvent k;
    k.code = KeyCode::Char;
    k.ch = ch;
    k.modifiers = mods;
    return Parsed{false, used, std::move(k)};
}

Parsed function_key(std::size_t used, int n, KeyModifiers mods) {
    KeyEvent k;
    k.code = KeyCode::F;
    k.function = n;
    k.modifiers = mods;
    return Parsed{false, used, std::move(k)};
}

// Consumes exactly the bytes given, so each caller chooses how much of a bad sequence to drop; a
// byte left out is parsed afresh on the next call.
Parsed unknown(std::string_view bytes) {
    KeyEvent k;
    k.code = KeyCode::Unknown;
    k.raw = std::string(bytes);
    return Parsed{false, bytes.size(), std::move(k)};
}

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// One byte that is not ESC, or one UTF-8 character.
Parsed parse_plain(std::string_view s, bool complete) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    switch (c) {
        case 0x0D:
        case 0x0A:
            return key(1, KeyCode::Enter);
        case 0x09:
            return key(1, KeyCode::Tab);
        case 0x7F:
        case 0x08:
            return key(1, KeyCode::Backspace);
        case 0x00:
            return character(1, U' ', kControl);
        default:
            break;
    }
    // Bytes 1 to 26 become Control with 'a' to 'z', so 0x03 is Control+'c', which is_ctrl_c
    // matches; 8, 9, 10 and 13 were already taken above.
    if (c < 0x1B) return character(1, U'a' + (c - 1), kControl);
    // 0x1C to 0x1F become Control with '4' to '7'; 0x1B never gets here, because parse handles ESC
    // itself.
    if (c < 0x20) return character(1, U'4' + (c - 0x1C), kControl);
    if (c < 0x80) return character(1, c);

    std::size_t len;
    char32_t cp;
    // C0 and C1 are left out because they can only start overlong two-byte forms, so no two-byte
    // overlong check is needed below.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        // Stray continuation bytes and leads above F4 are dropped one byte at a time.
        return unknown(s.substr(0, 1));
    }
    const std::size_t have = std::min(len, s.size());
    for (std::size_t i = 1; i < have; ++i) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        // The byte that breaks the character is not consumed; it starts the next parse.
        if (!is_continuation(b)) return unknown(s.substr(0, i));
        // For C3 A9: cp starts at 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    // A cut-off character waits for more bytes unless the input has been declared complete.
    if (have < len) return complete ? unknown(s.substr(0, have)) : incomplete();
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return unknown(s.substr(0, len));
    return character(len, cp);
}

// xterm's modifier parameter: 1 + Shift(1) + Alt(2) + Control(4) + Meta(8).
KeyModifiers modifier_param(int m) {
    // This also covers an empty parameter (-1). For example, 5 gives bits 4, which is Control, as
    // in ESC [1;5A for Control+Up.
    if (m < 2) return 0;
    const int bits = m - 1;
    KeyModifiers mods = 0;
    if (bits & 1) mods |= kShift;
    if (bits & 2) mods |= kAlt;
    if (bits & 4) mods |= kControl;
    if (bits & 8) mods |= kSuper;
    return mods;
}

// Numbers separated by ';', an empty one read as -1; none when anything else is there.
std::optional<std::vector<int>> numbers(std::string_view params) {
    std::vector<int> out;
    // An empty list rather than a single -1, so ESC [A has no parameters.
    if (params.empty()) return out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t end = std::min(params.find(';', pos), params.size());
        const std::string_view part = params.substr(pos, end - pos);
        int v = -1;
        if (!part.empty()) {
            const auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
            // Anything that is not a whole number, such as a '?' or an out-of-range value, rejects
            // the whole list.
            if (ec != std::errc() || p != part.data() + part.size()) return std::nullopt;
        }
        out.push_back(v);
        if (end == params.size()) break;
        pos = end + 1;
    }
    return out;
}

Parsed mouse(std::size_t used, int cb, int x, int y, bool sgr_release) {
    MouseEvent m;
    // In the button byte, the low two bits pick the button, 4, 8 and 16 the modifiers, 32 motion
    // and 64 the wheel.
    if (cb & 4) m.modifiers |= kShift;
    if (cb & 8) m.modifiers |= kAlt;
    if (cb & 16) m.modifiers |= kControl;
    const int bits = cb & 3;
    const MouseButton button = bits == 0   ? MouseButton::Left
                               : bits == 1 ? MouseButton::Middle
                               : bits == 2 ? MouseButton::Right
                                           : MouseButton::None;
    if (cb & 64) {
        constexpr MouseAction wheel[] = {MouseAction::ScrollUp, MouseAction::ScrollDown,
                                         MouseAction::ScrollLeft, MouseAction::ScrollRight};
        // Wheel events keep MouseButton::None; bits 3 gives ScrollRight.
        m.action = wheel[bits];
    } else if (sgr_release) {
        m.action = MouseAction::Release;
        m.button = button;
    } else if (cb & 32) {
        // Motion with bits 3 is a plain move; its button stays None.
        m.action = bits == 3 ? MouseAction::Move : MouseAction::Drag;
        m.button = button;
    } else if (bits == 3) {
        m.action = MouseAction::Release;  // the older encodings do not say which button
    } else {
        m.action = MouseAction::Press;
        m.button = button;
    }
    // Terminals count from 1; a 0 or missing (-1) coordinate clamps to 0.
    m.column = std::max(0, x - 1);
    m.row = std::max(0, y - 1);
    return Parsed{false, used, m};
}

Parsed tilde_key(std::size_t used, int n, KeyModifiers mods) {
    switch (n) {
        case 1:
        case 7:
            return key(used, KeyCode::Home, mods);
        case 2:
            return key(used, KeyCode::Insert, mods);
        case 3:
            return key(used, KeyCode::Delete, mods);
        case 4:
        case 8:
            return key(used, KeyCode::End, mods);
        case 5:
            return key(used, KeyCode::PageUp, mods);
        case 6:
            return key(used, KeyCode::PageDown, mods);
        default:
            break;
    }
    // The numbers skip 16 and 22: 15~ is F5, 17~ is F6 and 24~ is F12.
    if (n >= 11 && n <= 15) return function_key(used, n - 10, mods);
    if (n >= 17 && n <= 21) return function_key(used, n - 11, mods);
    if (n == 23 || n == 24) return function_key(used, n - 12, mods);
    // Only a no-match signal here; interpret_csi turns it into Unknown for the whole sequence.
    return incomplete();
}

// Final byte of a cursor-key or SS3 sequence.
std::optional<Parsed> letter_key(std::size_t used, char final, KeyModifiers mods) {
    switch (final) {
        case 'A':
            return key(used, KeyCode::Up, mods);
        case 'B':
            return key(used, KeyCode::Down, mods);
        case 'C':
            return key(used, KeyCode::Right, mods);
        case 'D':
            return key(used, KeyCode::Left, mods);
        case 'H':
            return key(used, KeyCode::Home, mods);
        case 'F':
            return key(used, KeyCode::End, mods);
        case 'P':
            return function_key(used, 1, mods);
        case 'Q':
            return function_key(used, 2, mods);
        case 'R':
            return function_key(used, 3, mods);
        case 'S':
            return function_key(used, 4, mods);
        default:
            return std::nullopt;
    }
}

Parsed interpret_csi(std::string_view seq, std::string_view params, char final) {
    const std::size_t used = seq.size();
    // SGR mouse, ESC [< b ; x ; y: M for press or motion, m for release.
    if (!params.empty() && params[0] == '<') {
        const auto n = numbers(params.substr(1));
        if ((final == 'M' || final == 'm') && n && n->size() == 3 && (*n)[0] >= 0)
            return mouse(used, (*n)[0], (*n)[1], (*n)[2], final == 'm');
        return unknown(seq);
    }
    const auto n = numbers(params);
    if (!n) return unknown(seq);
    // The second number is the xterm modifier parameter for every form below.
    const KeyModifiers mods = n->size() >= 2 ? modifier_param((*n)[1]) : 0;
    // This encoding adds 32 to the button code, so 32 means a left press.
    if (final == 'M' && n->size() == 3 && (*n)[0] >= 32)  // URXVT mouse
        return mouse(used, (*n)[0] - 32, (*n)[1], (*n)[2], false);
    if (final == 'Z') return key(used, KeyCode::BackTab, kShift | mods);
    if (final == '~' && !n->empty()) {
        Parsed p = tilde_key(used, (*n)[0], mods);
        return p.incomplete ? unknown(seq) : p;
    }
    // Letter keys accept at most the form ESC [1;mods letter.
    if (n->size() <= 2) {
        if (auto p = letter_key(used, final, mods)) return *p;
    }
    return unknown(seq);
}

Parsed parse_csi(std::string_view s, bool complete) {
    // Once complete, ESC [ with nothing after it is Alt+'['.
    if (s.size() == 2) return complete ? character(2, U'[', kAlt) : incomplete();
    // Checked before the parameter scan: an M straight after '[' is always read as X10, whose raw
    // bytes may take any value.
    if (s[2] == 'M') {  // X10 mouse: three raw bytes follow
        if (s.size() < 6) return complete ? unknown(s) : incomplete();
        auto b = [&](int i) { return static_cast<int>(static_cast<unsigned char>(s[i])) - 32; };
        // Each raw byte holds its value plus 32, so an x byte of 33 gives 1 and thus column 0.
        return mouse(6, b(3), b(4), b(5), false);
    }
    for (std::size_t j = 2; j < s.size(); ++j) {
        const unsigned char b = static_cast<unsigned char>(s[j]);
        if (b >= 0x40 && b <= 0x7E) return interpret_csi(s.substr(0, j + 1), s.substr(2, j - 2), b);
        // A byte outside the parameter range, or a sequence grown too long to wait for, drops the
        // bytes before it; the byte itself is parsed next.
        if (b < 0x20 || b > 0x3F || j + 1 >= kMaxSequence) return unknown(s.substr(0, j));
    }
    return complete ? unknown(s) : incomplete();
}

Parsed parse_ss3(std::string_view s, bool complete) {
    if (s.size() == 2) return complete ? character(2, U'O', kAlt) : incomplete();
    std::size_t j = 2;
    while (j < s.size() && j < kMaxSequence && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
    if (j == s.size()) return complete ? unknown(s) : incomplete();
    const unsigned char final = static_cast<unsigned char>(s[j]);
    if (final < 0x40 || final > 0x7E) {
        // ESC O followed directly by a non-final byte is Alt+O, and that byte is parsed on its
        // own.
        if (j == 2) return character(2, U'O', kAlt);
        return unknown(s.substr(0, j));
    }
    const std::string_view seq = s.substr(0, j + 1);
    const auto n = numbers(s.substr(2, j - 2));
    // The last number carries the modifiers, so ESC O5A is Control+Up.
    const KeyModifiers mods = n && !n->empty() ? modifier_param(n->back()) : 0;
    if (auto p = letter_key(seq.size(), static_cast<char>(final), mods)) return *p;
    return unknown(seq);
}

Parsed parse(std::string_view s, bool complete) {
    if (s[0] != '\x1b') return parse_plain(s, complete);
    if (s.size() == 1) return complete ? key(1, KeyCode::Esc) : incomplete();
    switch (s[1]) {
        case '[':
            return parse_csi(s, complete);
        case 'O':
            return parse_ss3(s, complete);
        case '\x1b':
            return key(1, KeyCode::Esc);  // the second ESC starts afresh
        default:
            break;
    }
    // Any other byte after ESC is Alt plus that key: ESC a is Alt+a using 2 bytes, and ESC 0x03 is
    // Control+Alt+c.
    Parsed inner = parse_plain(s.substr(1), complete);
    if (inner.incomplete) return inner;
    // parse_plain only builds KeyEvents, so the variant always holds one here.
    auto& k = std::get<KeyEvent>(inner.event);
    // An undecodable byte after ESC is dropped together with the ESC.
    if (k.code == KeyCode::Unknown) return unknown(s.substr(0, inner.used + 1));
    k.modifiers |= kAlt;
    inner.used += 1;
    return inner;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
    if (pos_ > 0) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    buf_.append(bytes);
    // New bytes cancel an earlier expiry, since the tail may now continue into something longer.
    expired_ = false;
}

std::optional<Event> KeyDecoder::next() {
    // Resetting here keeps a stale expiry from applying to bytes fed later.
    if (pos_ >= buf_.size()) {
        buf_.clear();
        pos_ = 0;
        expired_ = false;
        return std::nullopt;
    }
    Parsed p = parse(std::string_view(buf_).substr(pos_), expired_);
    // pos_ stays put while waiting, so the same bytes are tried again after the next feed or
    // expire.
    if (p.incomplete) return std::nullopt;
    pos_ += p.used;
    if (pos_ >= buf_.size()) {
        buf_.clear();
        pos_ = 0;
        expired_ = false;
    }
    return std::move(p.event);
}

bool KeyDecoder::pending() const {
    if (pos_ >= buf_.size()) return false;
    // Parses as if more bytes could come, without consuming anything; only the first buffered
    // event decides.
    return parse(std::string_view(buf_).substr(pos_), false).incomplete;
}

}  // namespace telmoro::tui::term
