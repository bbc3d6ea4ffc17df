/*
 * Thin wrappers over std::chrono::steady_clock, whose elapsed times never run backwards when the
 * wall clock changes.
 */
#include "util/clock.hpp"

namespace telmoro::util {

MonotonicClock::time_point monotonic_now() {
    return MonotonicClock::now();
}

std::int64_t seconds_since(MonotonicClock::time_point since) {
    const auto elapsed = monotonic_now() - since;
    if (elapsed.count() <= 0) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

}  // namespace telmoro::util
