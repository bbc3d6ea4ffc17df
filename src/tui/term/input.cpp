/*
 * Reads terminal bytes with poll and passes them to a KeyDecoder, holding at most one decoded
 * event in ready_ until read takes it. poll loops through three steps: take a decoded event; else
 * expire a half sequence whose escape deadline has passed; else wait for more bytes until the
 * caller's deadline or the escape deadline, whichever is sooner.
 */
#include "tui/term/input.hpp"

#include <poll.h>

#include <cerrno>

#include "util/os_error.hpp"

namespace telmoro::tui::term {

bool Input::take_decoded() {
    if (ready_) return true;
    if (auto e = decoder_.next()) {
        ready_ = std::move(e);
        return true;
    }
    return false;
}

// Waits up to `wait` for bytes and feeds what one read gives; false when none came.
Result<bool> Input::fill(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, wait.count())));
    if (n < 0) {
        if (errno == EINTR) return false;  // a signal, such as a resize: look again
        return fail(util::last_os_error().context("Failed to wait for terminal input"));
    }
    if (n == 0) return false;
    if (p.revents & POLLNVAL) return fail("Terminal input is not open");
    char bytes[1024];
    const ssize_t got = ::read(fd_, bytes, sizeof bytes);
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) return false;
        return fail(util::last_os_error().context("Failed to read terminal input"));
    }
    if (got == 0) return fail("Terminal input ended");
    decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(got)));
    // Measured from the latest bytes, so each chunk that still ends mid-sequence gives the rest
    // another escape_timeout_ to arrive.
    if (decoder_.pending()) pending_deadline_ = util::monotonic_now() + escape_timeout_;
    return true;
}

Result<bool> Input::poll(std::chrono::milliseconds timeout) {
    using std::chrono::ceil;
    using std::chrono::milliseconds;
    const auto deadline = util::monotonic_now() + timeout;
    while (true) {
        if (take_decoded()) return true;
        auto now = util::monotonic_now();
        const bool pending = decoder_.pending();
        // Without this a lone ESC would never become Esc: after expire, take_decoded treats the
        // buffered bytes as complete.
        if (pending && now >= pending_deadline_) {
            decoder_.expire();
            continue;
        }
        auto wake = pending ? std::min(deadline, pending_deadline_) : deadline;
        // Rounded up so that 0.4 ms left waits 1 ms, rather than polling with 0 and spinning.
        auto got = fill(std::max(milliseconds(0), ceil<milliseconds>(wake - now)));
        if (!got) return fail(got.error());
        if (*got) continue;
        now = util::monotonic_now();
        // Returns at the caller's deadline unless the escape deadline has passed too; in that case
        // the loop runs once more to expire and decode first.
        if (now >= deadline && !(pending && now >= pending_deadline_)) return take_decoded();
    }
}

Result<Event> Input::read() {
    while (true) {
        auto ready = poll(std::chrono::milliseconds(1000));
        if (!ready) return fail(ready.error());
        if (*ready) {
            // poll returns true only when take_decoded has filled ready_, so it holds an event
            // here.
            Event e = std::move(*ready_);
            ready_.reset();
            return e;
        }
    }
}

void Input::discard() {
    decoder_.clear();
    ready_.reset();
}

}  // namespace telmoro::tui::term
