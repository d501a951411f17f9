#pragma once
// The black box's guard of its small shared records: one byte taken by an
// atomic exchange and released by a store. A taker that finds it taken tries
// again at once 50 times, then sleeps 1 ms before each further try. It never
// goes on without the flag: a holder keeps it only for a few stores (never
// across a sleep, a file operation or a call elsewhere), so the wait ends.

#include <atomic>
#include <cstdint>

namespace BlackBox {

class SpinFlag {
public:
    void take();
    // One bounded attempt for callers that would rather skip their update
    // than wait: false, and the flag not held, after `tries` failed tries.
    bool tryTake(uint32_t tries);
    void release() { taken_.store(0, std::memory_order_release); }

private:
    bool tryOnce() { return taken_.exchange(1, std::memory_order_acquire) == 0; }
    std::atomic<uint8_t> taken_{0};
};

// Holds the flag for one scope.
class SpinFlagHold {
public:
    explicit SpinFlagHold(SpinFlag& flag) : flag_(flag) { flag_.take(); }
    ~SpinFlagHold() { flag_.release(); }
    SpinFlagHold(const SpinFlagHold&) = delete;
    SpinFlagHold& operator=(const SpinFlagHold&) = delete;

private:
    SpinFlag& flag_;
};

}  // namespace BlackBox
