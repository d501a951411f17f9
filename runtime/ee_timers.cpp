/*
 * Models four 16-bit counters that move forward in batches of guest cycles instead of tick by
 * tick. Register accesses go through decode to a timer and a field. advance turns cycles into
 * ticks, moves the counting timers and latches their event flags, while cyclesToNextInterrupt
 * predicts from the same distances when that will next raise an interrupt. Both must follow the
 * same flag and reset rules, or the prediction no longer matches what advance does.
 */
#include "runtime/ee_timers.h"

#include <algorithm>

namespace {

constexpr uint32_t kTimerBases[4] = {0x10000000, 0x10000800, 0x10001000, 0x10001800};
constexpr uint32_t kCountRange = 65536;

struct Distances {
    uint64_t toCompare;
    uint64_t toOverflow;
};

// Both distances are in ticks and at least 1. A count equal to compare needs a full lap of 65536
// to match again; count 65530 with compare 4 gives 10 to compare and 6 to overflow.
Distances distances(const EeTimer& timer) {
    const uint32_t toCompare = (static_cast<uint32_t>(timer.compare) - timer.count) & 0xFFFF;
    return {toCompare == 0 ? kCountRange : toCompare, kCountRange - uint64_t{timer.count}};
}

}  // namespace

uint64_t EeTimers::tickRate(uint32_t clks) {
    switch (clks & 3) {
        case 0: return 147456000;  // bus clock
        case 1: return 9216000;    // bus clock / 16
        case 2: return 576000;     // bus clock / 256
        default: return 15734;     // horizontal blank
    }
}

bool EeTimers::decode(uint32_t address, unsigned& index, unsigned& field) {
    for (unsigned i = 0; i < 4; ++i) {
        // Unsigned subtraction makes an address below the base wrap to a huge offset, which fails
        // the range test. 0x10000810 decodes as timer 1, field 1.
        const uint32_t offset = address - kTimerBases[i];
        if (offset > 0x30 || (offset & 0xF) != 0) continue;
        if (offset == 0x30 && i >= 2) return false;  // T2 and T3 have no HOLD
        index = i;
        field = offset >> 4;
        return true;
    }
    return false;
}

bool EeTimers::isRegister(uint32_t address) {
    unsigned index, field;
    return decode(address, index, field);
}

uint32_t EeTimers::read(uint32_t address) const {
    unsigned index, field;
    if (!decode(address, index, field)) return 0;
    const EeTimer& timer = timers_[index];
    switch (field) {
        case 0: return timer.count;
        case 1: return timer.mode & 0xFFF;
        case 2: return timer.compare;
        default: return timer.hold;
    }
}

void EeTimers::write(uint32_t address, uint32_t value) {
    unsigned index, field;
    if (!decode(address, index, field)) return;
    EeTimer& timer = timers_[index];
    switch (field) {
        case 0:
            timer.count = static_cast<uint16_t>(value);
            timer.remainder = 0;
            break;
        case 1: {
            using namespace ee_timer_mode;
            const uint32_t old = timer.mode;
            // EQUF and OVFF are cleared by writing 1 to them.
            timer.mode = (value & 0x3FF) | (old & ~value & (kEquf | kOvff));
            // A fraction of a tick gathered under the old clock, or before a start or stop, is not
            // carried over.
            if ((value ^ old) & (kClks | kCue)) timer.remainder = 0;
            break;
        }
        case 2: timer.compare = static_cast<uint16_t>(value); break;
        default: timer.hold = static_cast<uint16_t>(value); break;
    }
}

uint32_t EeTimers::advance(uint64_t cycles) {
    using namespace ee_timer_mode;
    if (cycles == 0) return 0;
    // Whole seconds and the rest, so that no product leaves 64 bits.
    const uint64_t seconds = cycles / kEeCyclesPerSecond;
    const uint64_t rest = cycles % kEeCyclesPerSecond;
    uint32_t raised = 0;
    for (unsigned i = 0; i < 4; ++i) {
        EeTimer& timer = timers_[i];
        if ((timer.mode & kCue) == 0) continue;
        const uint64_t rate = tickRate(timer.mode);
        // The remainder stays below one tick, so short advances add up without drift: at 9216000
        // ticks a second, 20 cycles give no tick, and 20 more give one with 8 cycles' worth left.
        const uint64_t scaled = rest * rate + timer.remainder;
        const uint64_t ticks = rate * seconds + scaled / kEeCyclesPerSecond;
        timer.remainder = scaled % kEeCyclesPerSecond;
        if (ticks == 0) continue;

        const Distances d = distances(timer);
        const bool overflow = ticks >= d.toOverflow;
        bool compareEvent = false;
        bool overflowEvent = false;
        if ((timer.mode & kZret) == 0) {
            timer.count = static_cast<uint16_t>((timer.count + ticks) % kCountRange);
            compareEvent = ticks >= d.toCompare;
            overflowEvent = overflow;
        } else {
            // With kZret the count returns to 0 at compare, so it can overflow only when it starts
            // at or above compare.
            overflowEvent = overflow && d.toCompare >= d.toOverflow;
            if (ticks < d.toCompare) {
                timer.count = static_cast<uint16_t>((timer.count + ticks) % kCountRange);
            } else {
                compareEvent = true;
                const uint64_t past = ticks - d.toCompare;
                // Later laps are compare ticks long: count 90, compare 100 and 25 ticks leave 15.
                // Compare 0 would divide by zero, and its lap is the full range.
                timer.count = static_cast<uint16_t>(timer.compare != 0 ? past % timer.compare : past % kCountRange);
            }
        }
        // A flag still set blocks a new interrupt until a MODE write clears it, so several matches
        // in one advance raise only one.
        if (compareEvent && (timer.mode & kCmpe) && !(timer.mode & kEquf)) {
            timer.mode |= kEquf;
            raised |= 1u << i;
        }
        if (overflowEvent && (timer.mode & kOvfe) && !(timer.mode & kOvff)) {
            timer.mode |= kOvff;
            raised |= 1u << i;
        }
    }
    return raised;
}

uint64_t EeTimers::cyclesToNextInterrupt() const {
    using namespace ee_timer_mode;
    uint64_t nearest = kNoInterrupt;
    for (const EeTimer& timer : timers_) {
        if ((timer.mode & kCue) == 0) continue;
        const Distances d = distances(timer);
        const bool compareArmed = (timer.mode & kCmpe) && !(timer.mode & kEquf);
        const bool overflowArmed = (timer.mode & kOvfe) && !(timer.mode & kOvff) &&
                                   (!(timer.mode & kZret) || d.toCompare >= d.toOverflow);
        uint64_t ticks;
        if (overflowArmed) {
            ticks = (compareArmed && d.toCompare < d.toOverflow) ? d.toCompare : d.toOverflow;
        } else if (compareArmed) {
            ticks = d.toCompare;
        } else {
            continue;
        }
        const uint64_t rate = tickRate(timer.mode);
        // The carried remainder is less than one tick, so this cannot go below zero. Rounding up
        // gives the first cycle count at which advance reaches the event.
        const uint64_t numerator = ticks * kEeCyclesPerSecond - timer.remainder;
        const uint64_t cycles = std::max<uint64_t>(1, (numerator + rate - 1) / rate);
        nearest = std::min(nearest, cycles);
    }
    return nearest;
}
