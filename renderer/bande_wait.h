#pragma once
// The waits of the banded renderer: a pause instruction per check for a
// fixed number of checks, then a yield of the time slice per check.

#include <chrono>
#include <cstdint>
#include <thread>

inline void gsBandePause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until done() holds: pauses first, then yields.
template <typename Done>
void gsBandeSpin(uint32_t pauses, Done done) {
    for (uint32_t n = 0; !done(); ++n) {
        if (n < pauses)
            gsBandePause();
        else
            std::this_thread::yield();
    }
}

// Waits until done() holds: a pause per check for the first `pauses` checks,
// a yield per check for the next `yields`, then sleep() per check.
template <typename Done, typename Sleep>
void gsBandeWaitThenSleep(uint32_t pauses, uint32_t yields, Done done, Sleep sleep) {
    for (uint32_t n = 0; !done(); ++n) {
        if (n < pauses)
            gsBandePause();
        else if (n < pauses + yields)
            std::this_thread::yield();
        else
            sleep();
    }
}

inline uint64_t gsBandeMicrosSince(std::chrono::steady_clock::time_point start) {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}
