#pragma once
// kovu::iop::detail::IopTimers: the six IOP hardware counters. Each counts
// ticks of its clock source (36,864,000 Hz, 13,500,000 Hz or 15,734 Hz)
// divided by its prescale, truncated to 16 or 32 bits, and runs an IOP
// handler when it reaches its compare value or wraps. The counts are worked
// out from IOP time when asked, in 128-bit arithmetic so any 64-bit clock
// converts without overflow.

#include <cstdint>

#include "iop/cpu_context.h"

namespace kovu::iop::detail {

class IopGuestExecutor;

class IopTimers {
public:
    static constexpr uint64_t kNoEvent = ~uint64_t(0);
    static constexpr uint64_t kHandlerBudget = 100'000;

    struct Counter {
        uint32_t base = 0;
        uint8_t sources = 0;
        uint8_t width = 16;
        uint16_t maximumPrescale = 1;
        uint8_t interruptLine = 0;
        uint8_t users = 0;
        uint32_t source = 1;
        uint32_t prescale = 1;
        uint32_t gateMode = 0;
        uint32_t mode = 0;
        uint32_t count = 0;
        uint32_t compare = 0;
        uint64_t lastUpdate = 0;
        uint64_t compareEvent = kNoEvent;
        uint64_t overflowEvent = kNoEvent;
        bool setUp = false;
        bool running = false;
        uint32_t compareHandler = 0, compareArgument = 0, compareGp = 0;
        uint32_t overflowHandler = 0, overflowArgument = 0, overflowGp = 0;
    };

    IopTimers() { reset(); }
    void reset();
    // Runs the handlers of the counters whose events are due.
    void fireDue(uint64_t now, IopGuestExecutor& executor);
    // The earliest counter event, or limit when that is earlier.
    uint64_t nextEvent(uint64_t limit) const;
    // The timrman library; whether it served the export.
    bool hleTimrman(uint32_t exportIndex, IopCpuContext& ctx, uint64_t now);

    const Counter& counter(int index) const { return counters_[index]; }
    uint32_t currentCount(int index, uint64_t now) const;
    static uint32_t timerId(int index, const Counter& counter) { return (uint32_t(index + 1) << 28) | (counter.base >> 4); }

private:
    void resetCounter(int index);
    int counterOf(uint32_t id) const;  // -1 when the id is not valid
    void reschedule(Counter& counter, uint64_t now);
    uint32_t stop(Counter& counter, uint64_t now);
    uint64_t cyclesForTicks(const Counter& counter, uint64_t ticks) const;

    Counter counters_[6];
    uint32_t nibbles_ = 0;
    bool firing_ = false;
};

}  // namespace kovu::iop::detail
