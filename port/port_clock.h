#pragma once
// The steady clock of the port's features (water fog timing, the free
// camera's steps, film skips), in one place so that tests can run them on a
// simulated clock.

#include <cstdint>

#include "platform/host_clock.h"

namespace port_clock {

platform::HostClock& clock();
// null restores the real clock.
void setClock(platform::HostClock* clock);

inline int64_t nowNanoseconds() { return clock().nowNanoseconds(); }
inline int64_t nowMilliseconds() { return nowNanoseconds() / 1'000'000; }

}  // namespace port_clock
