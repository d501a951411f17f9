// Timed events and the pacing of guest time to host time: an event fires once
// the guest clock has reached its cycle and host time its deadline. The vblank
// start re-arms itself here, choosing the host period and re-anchoring the
// next deadline when the host has fallen more than a period behind.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <tuple>

#include "kernel/ee_scheduler.h"
#include "kernel/vblank_period.h"
#include "movies/film_state.h"
#include "platform/env_switch.h"
#include "platform/host_clock.h"
#include "runtime/timing_counters.h"

namespace {

// The longest single wait on the signal; a longer wait just loops.
constexpr int64_t kLongestWaitNanos = 3'600'000'000'000;

// The static is set on the first call, so setting or clearing the variable later has no effect.
bool timesReported() {
    static const bool enabled = platform::envExists("VEK_TEMPI");
    return enabled;
}

}  // namespace

int64_t guest_time::stallTestMillis() {
    // The lambda runs once to initialise the static, so a rejected value is reported a single time
    // although rearmVblank asks at each vblank start.
    static const int64_t millis = [] {
        const char* value = platform::envValue("VEK_PROVA_STALLO");
        if (value == nullptr) return int64_t{0};
        const std::optional<int64_t> asked = platform::parseWholeInteger(value);
        // Both bounds are inclusive: 60000 is accepted, while 60001 and -1 are reported as out of
        // range. An empty result means that parsing failed, which selects the other message.
        if (asked && *asked >= 0 && *asked <= kLongestStallTestMillis) return *asked;
        platform::reportSwitchValue("VEK_PROVA_STALLO", value,
                                    asked ? "outside 0 to 60000 ms" : "not a whole number of ms", "no stall");
        return int64_t{0};
    }();
    return millis;
}

// Tuples compare from left to right, so a vblank start (kind 1) goes before a vblank end (kind 2)
// of the same cycle. The sequence differs for each scheduled event, so no two of them tie and the
// unstable std::sort still gives one fixed order.
bool eeTimedEventFiresBefore(const EeTimedEvent& a, const EeTimedEvent& b) {
    return std::tuple(a.cycle, static_cast<uint8_t>(a.event.kind), a.event.id, a.sequence) <
           std::tuple(b.cycle, static_cast<uint8_t>(b.event.kind), b.event.id, b.sequence);
}

// Takes mutex_ itself, so the caller must not hold it. The notification comes after the lock is
// released, so that a woken waiter need not block on it again.
void EeScheduler::scheduleTimedEvent(uint64_t cycle, int64_t deadline, const EeEvent& event) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timedEvents_.push_back(EeTimedEvent{cycle, deadline, event, ++timedEventSequence_});
        recomputeNextEventCycleLocked();
    }
    signal_.notify_one();
}

// Returns how many events were dropped, 0 if none matched. An event that paceToHostTime has
// already moved into its due list is no longer found here and still fires.
size_t EeScheduler::removeTimedEvents(EeEventKind kind, uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t removed = std::erase_if(timedEvents_, [&](const EeTimedEvent& timed) {
        return timed.event.kind == kind && timed.event.id == id;
    });
    recomputeNextEventCycleLocked();
    return removed;
}

size_t EeScheduler::timedEventCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timedEvents_.size();
}

// The caller holds mutex_, and every change to timedEvents_ must be followed by this call, because
// paceToHostTime trusts the cached cycle to skip its scan. A next cycle of 0 may mean an empty
// list or an event due at cycle 0; anyTimedEvent_ tells the two apart.
void EeScheduler::recomputeNextEventCycleLocked() {
    const EeTimedEvent* first = nullptr;
    for (const EeTimedEvent& timed : timedEvents_) {
        if (first == nullptr || timed.cycle < first->cycle ||
            (timed.cycle == first->cycle && timed.sequence < first->sequence)) {
            first = &timed;
        }
    }
    nextEventCycle_ = first != nullptr ? first->cycle : 0;
    anyTimedEvent_ = first != nullptr;
    refreshAttentionCycle();
}

bool EeScheduler::hasPostedEventOrStopLocked() const { return !postedEvents_.empty() || stop_.load(); }

// Returns true for a posted event or a stop, false once the deadline has passed; if both hold, the
// posted event wins because it is tested first. The lock is held on entry and on return, but
// wait_for releases it while waiting, so other threads can post. Spurious wakeups just go round
// the loop.
bool EeScheduler::waitForDeadline(std::unique_lock<std::mutex>& lock, int64_t deadline) {
    while (!hasPostedEventOrStopLocked()) {
        const int64_t now = hostClock_->nowNanoseconds();
        if (now >= deadline) return false;
        // With 90 minutes left and no notification, this waits 60 minutes and then 30.
        const int64_t remaining = std::min(deadline - now, kLongestWaitNanos);
        if (realHostClock_) {
            signal_.wait_for(lock, std::chrono::nanoseconds(remaining));
        } else {
            // A simulated clock moves forward by the time asked, at once.
            hostClock_->sleepNanoseconds(remaining);
        }
    }
    return true;
}

// Fires what is due and repeats, since a handled vblank start schedules new events that may
// already be due. Must be entered without mutex_.
void EeScheduler::paceToHostTime() {
    for (;;) {
        // The next event cycle is the lowest cycle of all, and only this thread
        // changes the timed events: below it nothing is due.
        if (!anyTimedEvent_ || (nextEventCycle_ != 0 && clock_.cycles < nextEventCycle_)) return;
        std::unique_lock<std::mutex> lock(mutex_);
        int64_t now = hostClock_->nowNanoseconds();
        bool anyReached = false;
        int64_t earliestDeadline = INT64_MAX;
        for (const EeTimedEvent& timed : timedEvents_) {
            if (timed.cycle <= clock_.cycles) {
                anyReached = true;
                // Waiting for the earliest deadline keeps each event on its own time: with
                // deadlines of 10 ms and 12 ms, the first fires at 10 and the next round waits for
                // 12.
                earliestDeadline = std::min(earliestDeadline, timed.deadline);
            }
        }
        if (!anyReached) {
            recomputeNextEventCycleLocked();
            return;
        }
        if (earliestDeadline > now) {
            timingCounters().pacingMicros.fetch_add(static_cast<uint64_t>(earliestDeadline - now) / 1000);
            if (waitForDeadline(lock, earliestDeadline)) {
                // A posted event or stop: the pump handles it and comes back.
                recomputeNextEventCycleLocked();
                return;
            }
        }

        // The wait has moved host time on; with the earlier reading, the event just waited for
        // would still look too early.
        now = hostClock_->nowNanoseconds();
        std::vector<EeTimedEvent> due;
        std::erase_if(timedEvents_, [&](const EeTimedEvent& timed) {
            if (timed.cycle > clock_.cycles || timed.deadline > now) return false;
            due.push_back(timed);
            return true;
        });
        recomputeNextEventCycleLocked();
        // The lock must go before any event fires: rearmVblank calls scheduleTimedEvent, which
        // locks the same non-recursive mutex.
        lock.unlock();

        std::sort(due.begin(), due.end(), eeTimedEventFiresBefore);
        for (const EeTimedEvent& timed : due) {
            // Re-arming comes first because it predicts the coming count as vsyncCount() + 1;
            // after startVblank had raised the count, that would be one too high.
            if (timed.event.kind == EeEventKind::VblankStart) rearmVblank(timed);
            handleEvent(timed.event);
        }
    }
}

// The first positive answer wins: film, then renderer, then the nominal period, where 16,667 µs
// gives 16,667,000 ns.
int64_t EeScheduler::hostVblankPeriodNanos(uint32_t periodMicros) const {
    const int64_t film = ps2_stubs::filmPacedVblankPeriod(periodMicros);
    if (film > 0) return film;
    const RendererVblankPace rendererPace = rendererVblankPace();
    const int64_t renderer = rendererPace != nullptr ? rendererPace(periodMicros) : 0;
    if (renderer > 0) return renderer;
    return int64_t{periodMicros} * 1000;
}

// Both new events are placed relative to the cycle and deadline of this start, not to the current
// time, so small delays in firing do not add up.
void EeScheduler::rearmVblank(const EeTimedEvent& vblankStart) {
    scheduleTimedEvent(vblankStart.cycle + guest_time::kVblankEndCycles,
                       vblankStart.deadline + guest_time::kVblankEndNanos,
                       EeEvent{EeEventKind::VblankEnd, 0, vsyncCount() + 1});

    const uint32_t periodMicros = vblankPeriodMicros.load();
    const int64_t period = hostVblankPeriodNanos(periodMicros);

    // The counter advances only with the switch on. The sleep comes before the clock is read
    // below, so a long stall is seen there as lag.
    if (guest_time::stallTestMillis() > 0 && ++stallTestVblanks_ % guest_time::kStallTestInterval == 0) {
        hostClock_->sleepNanoseconds(guest_time::stallTestMillis() * 1'000'000);
    }

    const int64_t now = hostClock_->nowNanoseconds();
    PublishedVblankClock& published = publishedVblankClock();
    published.periodNanos.store(period);
    // The total grows by one period per vblank start, even when the deadline is re-anchored below.
    published.totalNanos.fetch_add(period);
    published.timeNanos.store(now);

    int64_t nextDeadline = vblankStart.deadline + period;
    // With a deadline of 100 ms and a period of 20 ms, the next is 120. At 135 ms it stays 120, so
    // the host can catch up; at 150 ms, past 140, 30 ms are counted as lost and the next deadline
    // becomes 150.
    if (nextDeadline + period < now) {
        // More than a period behind: lose the time instead of firing a burst.
        const int64_t lost = vblankLostNanos().fetch_add(now - nextDeadline) + (now - nextDeadline);
        if (timesReported()) {
            std::printf("[ee] t %.1f orologio del gioco: perso in tutto %.0f ms\n", static_cast<double>(now) / 1e9,
                        static_cast<double>(lost) / 1e6);
            std::fflush(stdout);
        }
        nextDeadline = now;
    }
    // Guest cycles are never re-anchored, and they follow periodMicros even when a film or the
    // renderer chose another host period.
    scheduleTimedEvent(vblankStart.cycle + guest_time::vblankPeriodCycles(periodMicros), nextDeadline,
                       EeEvent{EeEventKind::VblankStart, 0, 0});
}
