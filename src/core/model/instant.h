#pragma once
// Points on the continuous (monotonic) clock. Events carry them, executors schedule on them;
// the manual executor in tests advances its own virtual instant instead of reading a clock.

#include <chrono>

namespace nupo {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

inline double secondsBetween(Instant from, Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

inline Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

}  // namespace nupo
