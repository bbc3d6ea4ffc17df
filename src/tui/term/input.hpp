// Terminal input read with a time-out and decoded into events.
#pragma once

#include <unistd.h>

#include <chrono>
#include <optional>

#include "tui/term/keys.hpp"
#include "util/clock.hpp"
#include "util/error.hpp"

namespace telmoro::tui::term {

// Reads a descriptor (standard input by default) with poll and plain reads:
// the descriptor is never made non-blocking, since child processes share it.
class Input {
  public:
    explicit Input(int fd = STDIN_FILENO,
                   std::chrono::milliseconds escape_timeout = std::chrono::milliseconds(30))
        : fd_(fd), escape_timeout_(escape_timeout) {}

    // True when an event is ready within `timeout`; a key that arrives during
    // the wait ends it at once. Fails when reading fails or input has ended.
    Result<bool> poll(std::chrono::milliseconds timeout);
    // The next event, waiting as long as it takes.
    Result<Event> read();
    // Forgets the events decoded or half decoded so far; bytes not yet read
    // from the descriptor stay there.
    void discard();

  private:
    bool take_decoded();
    Result<bool> fill(std::chrono::milliseconds wait);

    int fd_;
    std::chrono::milliseconds escape_timeout_;
    KeyDecoder decoder_;
    std::optional<Event> ready_;
    util::MonotonicClock::time_point pending_deadline_{};
};

}  // namespace telmoro::tui::term
