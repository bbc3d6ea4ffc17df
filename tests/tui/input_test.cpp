/*
 * Exercises Input against a pipe, so the tests decide exactly which bytes arrive and when. poll
 * waits up to a time-out and reports through an expected<bool> whether an event is ready; read
 * then yields it. The optional second constructor argument is how long a lone ESC is held before
 * it counts as Esc. Closing the write end turns into an error, and discard drops both decoded and
 * half-decoded input.
 */
#include "tui/term/input.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace telmoro::tui::term {
namespace {

using namespace std::chrono_literals;

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
    void TearDown() override {
        ::close(fds_[0]);
        // EndOfInputIsAnError closes the write end itself and sets it to -1, so it is not closed
        // twice.
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    void send(std::string_view bytes) {
        ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    KeyEvent key(Input& in) {
        auto e = in.read();
        EXPECT_TRUE(e.has_value());
        // On an error or a mouse event, a default KeyEvent is returned so that the field checks
        // fail instead of the test crashing.
        if (!e || !std::holds_alternative<KeyEvent>(*e)) return KeyEvent{};
        return std::get<KeyEvent>(*e);
    }
    int fds_[2] = {-1, -1};
};

TEST_F(InputTest, PollTimesOutWithoutInput) {
    Input in(fds_[0]);
    auto ready = in.poll(20ms);
    ASSERT_TRUE(ready);
    EXPECT_FALSE(*ready);
}

TEST_F(InputTest, LoneEscapeBecomesEscAfterTheTimeOut) {
    Input in(fds_[0], 20ms);
    send("\x1b");
    const KeyEvent e = key(in);
    EXPECT_EQ(e.code, KeyCode::Esc);
    EXPECT_EQ(e.modifiers, 0);
}

TEST_F(InputTest, EscapeThenKeyWithinTheTimeOutIsAlt) {
    Input in(fds_[0], 2000ms);
    send("\x1b");
    auto ready = in.poll(0ms);
    ASSERT_TRUE(ready);
    // A poll of zero reports nothing ready while the ESC is still within its 2000 ms window.
    EXPECT_FALSE(*ready);  // still waiting for what may follow
    send("x");
    const KeyEvent e = key(in);
    EXPECT_EQ(e.code, KeyCode::Char);
    EXPECT_EQ(e.ch, U'x');
    EXPECT_EQ(e.modifiers, kAlt);
}

TEST_F(InputTest, KeyArrivingDuringTheWaitEndsIt) {
    Input in(fds_[0]);
    std::thread writer([&] {
        std::this_thread::sleep_for(30ms);
        send("q");
    });
    // The 10 s limit is never reached, because poll returns as soon as the writer's byte arrives
    // about 30 ms later.
    auto ready = in.poll(10s);
    writer.join();
    ASSERT_TRUE(ready);
    EXPECT_TRUE(*ready);
    EXPECT_EQ(key(in).ch, U'q');
}

TEST_F(InputTest, SeveralKeysInOneRead) {
    Input in(fds_[0]);
    send("ab\x1b[B");
    EXPECT_EQ(key(in).ch, U'a');
    EXPECT_EQ(key(in).ch, U'b');
    EXPECT_EQ(key(in).code, KeyCode::Down);
}

TEST_F(InputTest, EndOfInputIsAnError) {
    Input in(fds_[0]);
    ::close(fds_[1]);
    // Closing the only write end makes the read end see end of file, which poll reports as an
    // error.
    fds_[1] = -1;
    auto ready = in.poll(1s);
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().message(), "Terminal input ended");
}

TEST_F(InputTest, DiscardForgetsDecodedAndHalfDecodedKeys) {
    Input in(fds_[0], 200ms);
    send("ab\x1b[");
    auto ready = in.poll(20ms);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(*ready);
    in.discard();
    ready = in.poll(20ms);
    ASSERT_TRUE(ready);
    EXPECT_FALSE(*ready);
    // The half sequence is gone too: "A" is a key of its own, not Up.
    send("A");
    const KeyEvent k = key(in);
    EXPECT_EQ(k.code, KeyCode::Char);
    EXPECT_EQ(k.ch, U'A');
}

}  // namespace
}  // namespace telmoro::tui::term
