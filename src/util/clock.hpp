// A monotonic clock, for time-outs and "how long ago" that wall-clock changes cannot upset.
#pragma once

#include <chrono>
#include <cstdint>

namespace telmoro::util {

using MonotonicClock = std::chrono::steady_clock;

MonotonicClock::time_point monotonic_now();

// Whole seconds elapsed since `since` (0 when it lies in the future).
std::int64_t seconds_since(MonotonicClock::time_point since);

}  // namespace telmoro::util
