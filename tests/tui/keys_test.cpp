/*
 * Tests the byte-to-event decoder. Bytes are fed in, next() is drained until it returns nothing,
 * and expire() signals that the escape time-out has passed, so any held prefix is resolved.
 * pending() tells whether bytes are still held back waiting for more. Small builders construct the
 * expected key and mouse events, and the cases cover single reads, sequences split across reads,
 * time-out behaviour and random chunking.
 */
#include "tui/term/keys.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace telmoro::tui::term {
namespace {

// Builds a key with no character, function number or raw bytes set, so comparisons see only code
// and modifiers.
KeyEvent k(KeyCode code, KeyModifiers mods = 0) {
    KeyEvent e;
    e.code = code;
    e.modifiers = mods;
    return e;
}
KeyEvent ch(char32_t c, KeyModifiers mods = 0) {
    KeyEvent e = k(KeyCode::Char, mods);
    e.ch = c;
    return e;
}
KeyEvent fn(int n, KeyModifiers mods = 0) {
    KeyEvent e = k(KeyCode::F, mods);
    e.function = n;
    return e;
}
// Unknown keys carry the exact bytes they were made from.
KeyEvent unknown(std::string raw) {
    KeyEvent e = k(KeyCode::Unknown);
    e.raw = std::move(raw);
    return e;
}
MouseEvent mouse(MouseAction a, MouseButton b, int col, int row, KeyModifiers mods = 0) {
    return MouseEvent{a, b, col, row, mods};
}

// Everything the decoder yields for `bytes`, with the time-out expiring at the end.
std::vector<Event> decode(const std::vector<std::string>& chunks, bool expire_at_end = true) {
    KeyDecoder d;
    std::vector<Event> out;
    for (const std::string& c : chunks) {
        d.feed(c);
        while (auto e = d.next()) out.push_back(*e);
    }
    if (expire_at_end) {
        d.expire();
        while (auto e = d.next()) out.push_back(*e);
    }
    EXPECT_FALSE(d.pending());
    return out;
}

struct Case {
    const char* bytes;
    std::vector<Event> events;
};

// Modifier parameters follow the xterm rule value minus one: ";5" is 4, Control; ";8" is 7,
// Shift|Alt|Control. Mouse columns and rows are 1-based in reports and 0-based in events, so
// "\x1b[<0;10;5M" gives 9 and 4. In the legacy "\x1b[M" form, each byte is offset by 32: ' ' (32)
// is button 0, and '!' (33) is coordinate 33-33 = 0. In SGR, 20 is 16+4 plus button 0: a left
// press with Control and Shift.
TEST(KeyDecoderTest, ByteSequences) {
    const std::vector<Case> cases = {
        {"a", {ch('a')}},
        {"Q", {ch('Q')}},
        {"é日", {ch(U'é'), ch(U'日')}},
        {"🙂", {ch(U'🙂')}},
        {"\r", {k(KeyCode::Enter)}},
        {"\n", {k(KeyCode::Enter)}},
        {"\t", {k(KeyCode::Tab)}},
        {"\x1b[Z", {k(KeyCode::BackTab, kShift)}},
        {"\x7f", {k(KeyCode::Backspace)}},
        {"\x08", {k(KeyCode::Backspace)}},
        {"\x03", {ch('c', kControl)}},
        {"\x01\x1a", {ch('a', kControl), ch('z', kControl)}},
        {"\x1b[A\x1b[B\x1b[C\x1b[D",
         {k(KeyCode::Up), k(KeyCode::Down), k(KeyCode::Right), k(KeyCode::Left)}},
        {"\x1bOA\x1bOD", {k(KeyCode::Up), k(KeyCode::Left)}},
        {"\x1b[1;5A", {k(KeyCode::Up, kControl)}},
        {"\x1b[1;2D", {k(KeyCode::Left, kShift)}},
        {"\x1b[H\x1b[F\x1bOH\x1bOF",
         {k(KeyCode::Home), k(KeyCode::End), k(KeyCode::Home), k(KeyCode::End)}},
        {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
         {k(KeyCode::Home), k(KeyCode::End), k(KeyCode::Home), k(KeyCode::End)}},
        {"\x1b[5~\x1b[6~", {k(KeyCode::PageUp), k(KeyCode::PageDown)}},
        {"\x1b[2~\x1b[3~\x1b[3;5~",
         {k(KeyCode::Insert), k(KeyCode::Delete), k(KeyCode::Delete, kControl)}},
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", {fn(1), fn(2), fn(3), fn(4)}},
        {"\x1b[1;2P\x1b[1;5S", {fn(1, kShift), fn(4, kControl)}},
        {"\x1bO5P", {fn(1, kControl)}},
        {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
         {fn(1), fn(5), fn(6), fn(10), fn(11), fn(12)}},
        {"\x1b[15;3~", {fn(5, kAlt)}},
        {"\x1b[24;8~", {fn(12, kShift | kAlt | kControl)}},
        {"\x1b"
         "a",
         {ch('a', kAlt)}},
        {"\x1b"
         "A",
         {ch('A', kAlt)}},
        {"\x1b\r", {k(KeyCode::Enter, kAlt)}},
        {"\x1b\x7f", {k(KeyCode::Backspace, kAlt)}},
        {"\x1b\x03", {ch('c', kControl | kAlt)}},
        {"\x1bé", {ch(U'é', kAlt)}},
        {"\x1b\x1b", {k(KeyCode::Esc), k(KeyCode::Esc)}},
        {"\x1b", {k(KeyCode::Esc)}},
        // Mouse reports in their three encodings are consumed whole.
        {"\x1b[<0;10;5M", {mouse(MouseAction::Press, MouseButton::Left, 9, 4)}},
        {"\x1b[<2;1;1m", {mouse(MouseAction::Release, MouseButton::Right, 0, 0)}},
        {"\x1b[<35;3;4M", {mouse(MouseAction::Move, MouseButton::None, 2, 3)}},
        {"\x1b[<32;3;4M", {mouse(MouseAction::Drag, MouseButton::Left, 2, 3)}},
        {"\x1b[<64;7;8M\x1b[<65;7;8M",
         {mouse(MouseAction::ScrollUp, MouseButton::None, 6, 7),
          mouse(MouseAction::ScrollDown, MouseButton::None, 6, 7)}},
        {"\x1b[<20;300;200M",
         {mouse(MouseAction::Press, MouseButton::Left, 299, 199, kShift | kControl)}},
        {"\x1b[33;10;5M", {mouse(MouseAction::Press, MouseButton::Middle, 9, 4)}},
        {"\x1b[35;10;5M", {mouse(MouseAction::Release, MouseButton::None, 9, 4)}},
        {"\x1b[M !!", {mouse(MouseAction::Press, MouseButton::Left, 0, 0)}},
        {"\x1b[M`**", {mouse(MouseAction::ScrollUp, MouseButton::None, 9, 9)}},
        // Complete sequences we do not know.
        {"\x1b[200~", {unknown("\x1b[200~")}},
        {"\x1b[?1;2c", {unknown("\x1b[?1;2c")}},
        {"\x1b[I", {unknown("\x1b[I")}},
        {"\x1bOz", {unknown("\x1bOz")}},
        {"\x1b[99~x", {unknown("\x1b[99~"), ch('x')}},
        // Invalid UTF-8 is one unknown key per bad piece.
        {"\xff"
         "a",
         {unknown("\xff"), ch('a')}},
        {"\xc3(", {unknown("\xc3"), ch('(')}},
        {"\xed\xa0\x80", {unknown("\xed\xa0\x80")}},
        // Interrupted or unfinished sequences once the time-out has passed.
        {"\x1b[", {ch('[', kAlt)}},
        {"\x1bO", {ch('O', kAlt)}},
        {"\x1b[1;", {unknown("\x1b[1;")}},
        {"\x1b[1\x03", {unknown("\x1b[1"), ch('c', kControl)}},
        {"\xe6\x97", {unknown("\xe6\x97")}},
    };
    // Every case is decoded from one read with expiry at the end, so unfinished prefixes resolve
    // as shown.
    for (const Case& c : cases) {
        EXPECT_EQ(decode({c.bytes}), c.events)
            << "bytes: " << ::testing::PrintToString(std::string(c.bytes));
    }
    // The NUL byte needs an explicit length of 1, since a C string would end at it; it decodes as
    // Control with a space.
    EXPECT_EQ(decode({std::string("\0", 1)}), (std::vector<Event>{ch(' ', kControl)}));
}

TEST(KeyDecoderTest, CtrlCIsRecognised) {
    EXPECT_TRUE(ch('c', kControl).is_ctrl_c());
    EXPECT_FALSE(ch('c').is_ctrl_c());
    EXPECT_FALSE(ch('c', kAlt).is_ctrl_c());
}

// No expiry here, so each sequence must complete from its pieces alone and leave nothing pending.
TEST(KeyDecoderTest, SequencesSplitAcrossReads) {
    EXPECT_EQ(decode({"\x1b", "[A"}, false), (std::vector<Event>{k(KeyCode::Up)}));
    EXPECT_EQ(decode({"\x1b[", "1;5", "A"}, false), (std::vector<Event>{k(KeyCode::Up, kControl)}));
    EXPECT_EQ(decode({"\x1b[<0;1", "0;5M"}, false),
              (std::vector<Event>{mouse(MouseAction::Press, MouseButton::Left, 9, 4)}));
    EXPECT_EQ(decode({"\x1b[M ", "!!"}, false),
              (std::vector<Event>{mouse(MouseAction::Press, MouseButton::Left, 0, 0)}));
    EXPECT_EQ(decode({"\xe6", "\x97\xa5"}, false), (std::vector<Event>{ch(U'日')}));
    EXPECT_EQ(decode({"\x1b", "O", "P"}, false), (std::vector<Event>{fn(1)}));
}

// Follows one decoder through successive states, so each step depends on what the earlier ones
// left behind.
TEST(KeyDecoderTest, LoneEscapeWaitsForTheTimeOut) {
    KeyDecoder d;
    d.feed("\x1b");
    EXPECT_FALSE(d.next().has_value());
    EXPECT_TRUE(d.pending());
    // More bytes before the time-out: Alt with the key.
    d.feed("x");
    EXPECT_EQ(d.next(), Event(ch('x', kAlt)));
    // A lone ESC and then nothing: Esc.
    d.feed("\x1b");
    d.expire();
    EXPECT_EQ(d.next(), Event(k(KeyCode::Esc)));
    EXPECT_FALSE(d.pending());
    // Keys before an unfinished sequence are not held back by it.
    d.feed("ab\x1b[");
    EXPECT_EQ(d.next(), Event(ch('a')));
    EXPECT_EQ(d.next(), Event(ch('b')));
    EXPECT_FALSE(d.next().has_value());
    d.expire();
    // Once expired, "\x1b[" resolves to Alt with '['.
    EXPECT_EQ(d.next(), Event(ch('[', kAlt)));
    // After the expiry, a new ESC waits again.
    d.feed("\x1b");
    EXPECT_FALSE(d.next().has_value());
    EXPECT_TRUE(d.pending());
}

// However bytes are cut into reads, the events are the same; and nothing
// the decoder is fed makes it stall or lose bytes it could decode.
TEST(KeyDecoderTest, ChunkingDoesNotChangeEvents) {
    // The fixed seed makes the 500 rounds the same on every run.
    std::mt19937 rng(11);
    const std::vector<std::string> atoms = {"a",
                                            "\x1b[A",
                                            "\x1b[1;5C",
                                            "\x1bOP",
                                            "\x1b[<0;12;3M",
                                            "\x1b[M !!",
                                            "\x1b"
                                            "b",
                                            "\r",
                                            "\x7f",
                                            "日",
                                            "\x1b[15~",
                                            "\x1b[?9h",
                                            "\xff",
                                            "\x03",
                                            "\x1b[<64;1;1M"};
    for (int round = 0; round < 500; ++round) {
        std::string bytes;
        // Each round joins 1 to 8 pieces, and about one in four is a random byte rather than a
        // known sequence.
        for (int n = 1 + rng() % 8; n > 0; --n) {
            if (rng() % 4 == 0) {
                bytes += static_cast<char>(rng() % 256);  // noise
            } else {
                bytes += atoms[rng() % atoms.size()];
            }
        }
        const auto whole = decode({bytes});
        std::vector<std::string> chunks;
        // Chunks are 1 to 4 bytes; substr clamps the last one to whatever is left.
        for (std::size_t i = 0; i < bytes.size();) {
            const std::size_t len = 1 + rng() % 4;
            chunks.push_back(bytes.substr(i, len));
            i += len;
        }
        // ASSERT stops at the first difference and prints the bytes that caused it.
        ASSERT_EQ(decode(chunks), whole) << ::testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace telmoro::tui::term
