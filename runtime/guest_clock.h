#pragma once
// The guest cycle clock that generated code charges. The runtime holds it;
// the scheduler keeps it (it sets the attention cycle and raises wake), and
// the runtime's inline branch and charge entries add to it and test it
// without calling into the scheduler.
//
// Threading: cycles and attentionCycle belong to the game thread; any thread
// may raise wake.

#include <atomic>
#include <cstdint>

struct GuestClock {
    uint64_t cycles = 0;  // guest cycles since start
    // The lowest of the next tick, the slice end and the next timed event:
    // below it a charge tests nothing but wake.
    uint64_t attentionCycle = 0;
    std::atomic<bool> wake{false};  // the scheduler wants the host stack back

    // Charges at least one cycle; true when the scheduler has to look now.
    bool charge(uint32_t count) {
        cycles += count != 0 ? count : 1;
        return needsAttention();
    }
    bool needsAttention() const { return cycles >= attentionCycle || wake.load(std::memory_order_relaxed); }
};
