#pragma once
// The wait of a thread for another: a short spin on the processor's pause
// instruction, then a yield of the time slice at each further check.

#include <immintrin.h>

#include <cstdint>
#include <thread>

namespace platform {

// Pauses of an ordinary wait before it starts to yield.
inline constexpr uint32_t kWaitPauses = 1999;
// Pauses of the GS band workers' own waits.
inline constexpr uint32_t kBandWorkerWaitPauses = 499;

// One wait in progress: call pause() after each check that found the awaited
// condition false.
class SpinWaiter {
public:
    explicit SpinWaiter(uint32_t pausesBeforeYield = kWaitPauses) : pausesBeforeYield_(pausesBeforeYield) {}

    void pause() {
        if (pauses_ < pausesBeforeYield_) {
            _mm_pause();
            ++pauses_;
        } else {
            std::this_thread::yield();
        }
    }

    // Starts a new wait with the full spin.
    void reset() { pauses_ = 0; }
    bool isYielding() const { return pauses_ >= pausesBeforeYield_; }

private:
    uint32_t pausesBeforeYield_;
    uint32_t pauses_ = 0;
};

// Returns once done() answers true.
template <typename Predicate>
void spinThenYield(Predicate&& done, uint32_t pausesBeforeYield = kWaitPauses) {
    SpinWaiter waiter(pausesBeforeYield);
    while (!done()) waiter.pause();
}

}  // namespace platform
