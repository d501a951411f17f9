#pragma once
// The steady clock of the input layer (mouse timings, scripted presses), in
// one place so that tests can run it on a simulated clock.

#include <cstdint>

#include "platform/host_clock.h"

namespace input_clock {

// The clock in use: the real one unless a test put another in its place.
platform::HostClock& clock();
// null restores the real clock.
void setClock(platform::HostClock* clock);

inline int64_t nowNanoseconds() { return clock().nowNanoseconds(); }
inline int64_t nowMilliseconds() { return clock().nowNanoseconds() / 1'000'000; }

}  // namespace input_clock
