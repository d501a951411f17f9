#pragma once
// Process-wide timing counters of the game thread, readable from any thread by
// the timing statistics.

#include <atomic>
#include <cstdint>

struct TimingCounters {
    // Microseconds the game thread waited: the scheduler's idle wait, the waits
    // for VU1 and for the graphics path.
    std::atomic<uint64_t> stallMicros{0};
    // Microseconds the game thread slept to follow host time.
    std::atomic<uint64_t> pacingMicros{0};
    // Guest thread switches.
    std::atomic<uint64_t> threadSwitches{0};
};

inline TimingCounters& timingCounters() {
    static TimingCounters counters;
    return counters;
}
