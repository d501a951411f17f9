/*
 * Emulates six counters without ticking them: each holds a count and the time it was taken, and
 * currentCount derives the present value from the cycles since then. hleTimrman allocates,
 * configures and starts counters for guest code, and reschedule turns a running counter's compare
 * and overflow targets into absolute times. nextEvent reports the earliest of these times and
 * fireDue runs the handlers that are due. A change to a running counter's count or compare value
 * must be followed by reschedule, or its events stay at the old times.
 */
#include "iop/timers.h"

#include <algorithm>

#include "iop/guest_executor.h"

namespace kovu::iop::detail {

namespace {

constexpr uint64_t kSystemClock = 36'864'000;
__extension__ typedef unsigned __int128 Wide;

// The fixed traits of one counter; sources is a bit mask that a requested source is tested
// against.
struct CounterShape {
    uint32_t base;
    uint8_t sources, width;
    uint16_t maximumPrescale;
    uint8_t line;
};

constexpr CounterShape kShapes[6] = {
    {0xBF801100, 0x0B, 16, 1, 4},    {0xBF801110, 0x0D, 16, 1, 5},   {0xBF801120, 0x01, 16, 8, 6},
    {0xBF801480, 0x05, 32, 1, 14},   {0xBF801490, 0x01, 32, 256, 15}, {0xBF8014A0, 0x01, 32, 256, 16},
};

// Counters with the fewest sources are tried first, so a 32-bit request for source 1 takes 5 or 4
// before 3, which also offers source 4.
constexpr int kAllocationOrder[6] = {2, 5, 4, 3, 0, 1};

// Any source other than 2 and 4 counts at the system clock.
uint64_t rateOf(uint32_t source) {
    if (source == 2) return 13'500'000;
    if (source == 4) return 15'734;
    return kSystemClock;
}

uint32_t truncate(uint64_t value, uint8_t width) {
    return width == 16 ? uint32_t(value & 0xFFFF) : uint32_t(value);
}

}  // namespace

// Also drops the users, handlers and pending events, so the counter's id is no longer accepted by
// counterOf.
void IopTimers::resetCounter(int index) {
    Counter fresh;
    fresh.base = kShapes[index].base;
    fresh.sources = kShapes[index].sources;
    fresh.width = kShapes[index].width;
    fresh.maximumPrescale = kShapes[index].maximumPrescale;
    fresh.interruptLine = kShapes[index].line;
    counters_[index] = fresh;
}

void IopTimers::reset() {
    for (int i = 0; i < 6; ++i) resetCounter(i);
    nibbles_ = 0;
    firing_ = false;
}

// The top four bits hold the index plus one and the rest the base address shifted right by 4:
// counter 0 is 0x1BF80110. The range check keeps the index within 0 to 5, and a counter without
// users is rejected.
int IopTimers::counterOf(uint32_t id) const {
    if (id < 0x10000000u || id > 0x6FFFFFFFu) return -1;
    const int index = int(id >> 28) - 1;
    const Counter& c = counters_[index];
    if (c.users == 0 || (id & 0x0FFFFFFFu) != (c.base >> 4)) return -1;
    return index;
}

uint32_t IopTimers::currentCount(int index, uint64_t now) const {
    const Counter& c = counters_[index];
    if (!c.running) return c.count;
    // A time before lastUpdate counts as no time passed, since the unsigned difference would be
    // huge.
    const Wide elapsed = now >= c.lastUpdate ? now - c.lastUpdate : 0;
    // Multiplies before dividing to keep precision: source 4 at prescale 1 gives 15,734 ticks for
    // 36,864,000 cycles. The prescale must not be 0; export 4 replaces 0 with 1 and export 22
    // refuses it.
    const uint64_t ticks =
        uint64_t(Wide(rateOf(c.source)) * elapsed / (Wide(c.prescale) * kSystemClock));
    return truncate(uint64_t(c.count) + ticks, c.width);
}

uint64_t IopTimers::cyclesForTicks(const Counter& c, uint64_t ticks) const {
    const uint64_t rate = rateOf(c.source);
    if (rate == kSystemClock) return ticks;
    const Wide scaled = Wide(ticks) * kSystemClock;
    // Rounds up so that the count has reached its target when the event is due: one tick of source
    // 4 takes 2,343 cycles, while after 2,342 currentCount would still show no tick.
    return std::max<uint64_t>(1, uint64_t((scaled + rate - 1) / rate));
}

// Brings the count up to now and works out both events afresh. The counter must be an element of
// counters_, because its index comes from its address.
void IopTimers::reschedule(Counter& c, uint64_t now) {
    c.compareEvent = c.overflowEvent = kNoEvent;
    if (!c.running) return;
    c.count = currentCount(int(&c - counters_), now);
    c.lastUpdate = now;
    const uint64_t wrap = uint64_t(1) << c.width;
    if (c.compareHandler != 0) {
        // Ticks to the compare value, going through the wrap if it lies behind: at 16 bits, count
        // 65,000 and compare 100 give 636. If the two are equal, the event comes a full lap later,
        // not at once.
        uint64_t distance = (wrap + c.compare - c.count) % wrap;
        if (distance == 0) distance = wrap;
        c.compareEvent = now + cyclesForTicks(c, distance * c.prescale);
    }
    if (c.overflowHandler != 0) c.overflowEvent = now + cyclesForTicks(c, uint64_t(c.prescale) * (wrap - c.count));
}

uint32_t IopTimers::stop(Counter& c, uint64_t now) {
    // The count must be taken while running is still set, since currentCount returns the stored
    // value for a stopped counter.
    c.count = currentCount(int(&c - counters_), now);
    c.lastUpdate = now;
    c.running = false;
    c.mode = 0;
    c.compareEvent = c.overflowEvent = kNoEvent;
    return c.count;
}

void IopTimers::fireDue(uint64_t now, IopGuestExecutor& executor) {
    // A handler runs guest code, so a nested call returns at once; the guard clears the flag on
    // every way out.
    if (firing_) return;
    firing_ = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{firing_};
    for (Counter& c : counters_) {
        if (!c.running) continue;
        bool compare;
        // When both events are due, the compare event wins and the overflow is not handled
        // separately.
        if (now >= c.compareEvent) {
            compare = true;
        } else if (now >= c.overflowEvent) {
            compare = false;
        } else {
            continue;
        }
        // Cleared before the call so that events the handler schedules itself are not wiped
        // afterwards.
        c.compareEvent = c.overflowEvent = kNoEvent;
        const uint32_t handler = compare ? c.compareHandler : c.overflowHandler;
        uint32_t result = 0;
        if (handler != 0) {
            result = executor.callFunctionBudget(handler, compare ? c.compareArgument : c.overflowArgument, 0, 0, 0,
                                                 compare ? c.compareGp : c.overflowGp, kHandlerBudget);
            if (!c.running) continue;  // the handler stopped its counter
        }
        // A nonzero result restarts the count from 0, and from a compare handler it is also the
        // next compare value: 1,000 at source 1 and prescale 1 fires 1,000 cycles after now. Zero
        // stops the counter.
        if (result != 0) {
            if (compare) c.compare = truncate(result, c.width);
            c.count = 0;
            c.lastUpdate = now;
            reschedule(c, now);
        } else {
            c.count = currentCount(int(&c - counters_), now);
            c.running = false;
            c.mode = 0;
        }
    }
}

uint64_t IopTimers::nextEvent(uint64_t limit) const {
    uint64_t next = limit;
    for (const Counter& c : counters_) next = std::min({next, c.compareEvent, c.overflowEvent});
    return next;
}

bool IopTimers::hleTimrman(uint32_t exportIndex, IopCpuContext& ctx, uint64_t now) {
    const uint32_t a0 = ctx.gpr[iop_reg::kA0], a1 = ctx.gpr[iop_reg::kA1];
    const uint32_t a2 = ctx.gpr[iop_reg::kA2], a3 = ctx.gpr[iop_reg::kA3];
    const uint32_t gp = ctx.gpr[iop_reg::kGp];
    // Error codes go to v0 as well and still count as served: -150 is written as 0xFFFFFF6A.
    auto answer = [&ctx](int64_t v0) {
        ctx.gpr[iop_reg::kV0] = uint32_t(v0);
        return true;
    };
    switch (exportIndex) {
        case 3:
        case 15:
        case 18: return answer(0);
        case 4:
            for (const int index : kAllocationOrder) {
                Counter& c = counters_[index];
                if (c.users == 0 && (a0 & c.sources) != 0 && c.width == a1 && c.maximumPrescale >= a2) {
                    c.users = 1;
                    c.source = a0;
                    c.prescale = a2 != 0 ? a2 : 1;
                    c.lastUpdate = now;
                    return answer(timerId(index, c));
                }
            }
            return answer(-150);
        case 5:
            for (int index = 0; index < 6; ++index) {
                Counter& c = counters_[index];
                // Shares a counter already in use whose mode, masked by a3, equals a2. A stopped
                // counter has mode 0 and is passed over.
                if (c.users != 0 && c.mode != 0 && (a0 & c.sources) != 0 && c.width == a1 && (a3 & c.mode) == a2) {
                    ++c.users;
                    return answer(timerId(index, c));
                }
            }
            return answer(-150);
        case 13:
            // Eight 4-bit slots share one word: a0 = 2 and a1 = 5 replace bits 8 to 11 with 5, and
            // a0 = 10 picks the same slot.
            nibbles_ = (nibbles_ & ~(0xFu << (4 * (a0 % 8)))) | ((a1 & 0xF) << (4 * (a0 % 8)));
            return answer(0);
        case 14: return answer((nibbles_ >> (4 * (a0 % 8))) & 0xF);
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 16:
        case 17:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24: break;
        default: return false;
    }
    // The exports that get this far take a timer id in a0.
    const int index = counterOf(a0);
    if (index < 0) return answer(-151);
    Counter& c = counters_[index];
    switch (exportIndex) {
        case 6:
            // Only the last user's release resets the counter; until then the shared id stays
            // valid.
            if (--c.users == 0) resetCounter(index);
            return answer(0);
        case 7:
            if (a1 != 0) {
                c.mode = a1;
                c.running = true;
                // Without this, the time a counter spent stopped would be counted as ticks.
                c.lastUpdate = now;
                reschedule(c, now);
            } else {
                stop(c, now);
            }
            return answer(0);
        case 8:
        case 17: return answer(c.mode);
        case 9:
            c.count = truncate(a1, c.width);
            c.lastUpdate = now;
            reschedule(c, now);
            return answer(0);
        case 10: return answer(currentCount(index, now));
        case 11:
            c.compare = truncate(a1, c.width);
            reschedule(c, now);
            return answer(0);
        case 12: return answer(c.compare);
        case 16: return answer(c.interruptLine);
        case 20:
            // Handlers change only while the counter is stopped; starting it computes the events
            // from them. The caller's gp is kept for the handler's call.
            if (c.running) return answer(-156);
            c.compare = truncate(a1, c.width);
            c.compareHandler = a2;
            c.compareArgument = a3;
            c.compareGp = gp;
            return answer(0);
        case 21:
            if (c.running) return answer(-156);
            c.overflowHandler = a1;
            c.overflowArgument = a2;
            c.overflowGp = gp;
            return answer(0);
        case 22:
            if (c.running) return answer(-154);
            if (a2 != 0 && a2 != 1 && a2 != 3 && a2 != 5 && a2 != 7) return answer(-405);
            if ((a1 & c.sources) == 0) return answer(-152);
            if (a3 == 0 || a3 > c.maximumPrescale) return answer(-153);
            c.source = a1;
            c.gateMode = a2;
            c.prescale = a3;
            c.setUp = true;
            return answer(0);
        case 23:
            if (c.running) return answer(-154);
            if (!c.setUp) return answer(-155);
            c.count = 0;
            c.lastUpdate = now;
            // Bit 31 keeps the mode nonzero even for gate mode 0, so export 5 can find the
            // counter.
            c.mode = c.gateMode | 0x80000000u;
            c.running = true;
            reschedule(c, now);
            return answer(0);
        case 24:
            if (!c.running) return answer(-156);
            // setUp and the handlers survive a stop, so export 23 can start the counter again
            // without a new setup.
            stop(c, now);
            return answer(0);
        default: return false;
    }
}

}  // namespace kovu::iop::detail
