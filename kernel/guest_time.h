#pragma once
// Guest time and host time. Guest time is the EE cycle count that generated
// code charges to the scheduler, at 294,912,000 cycles per second; host time
// is the monotonic clock in nanoseconds (platform::HostClock, which tests
// replace by a simulated clock). Every scheduled happening is a timed event
// with a guest cycle and a host deadline and fires when both have passed.

#include <atomic>
#include <cstdint>

// Events executed by the scheduler on the game thread.
enum class EeEventKind : uint8_t {
    Stop = 0,
    VblankStart = 1,
    VblankEnd = 2,
    Unused = 3,  // never produced, ignored
    WakeWaiters = 4,  // wake the external waiters of (id, data)
    AlarmExpiry = 5,  // id = the alarm
};

struct EeEvent {
    EeEventKind kind = EeEventKind::Unused;
    uint32_t id = 0;
    uint64_t data = 0;
};

struct EeTimedEvent {
    uint64_t cycle = 0;     // guest cycle at which it is due
    int64_t deadline = 0;   // host nanoseconds before which it does not fire
    EeEvent event;
    uint64_t sequence = 0;  // order of scheduling, from 1
};

// Order in which due events fire: by cycle, then kind (vblank start, vblank
// end, ..., alarm), then id, then the order of scheduling. The host deadline
// and the data word take no part.
bool eeTimedEventFiresBefore(const EeTimedEvent& a, const EeTimedEvent& b);

namespace guest_time {

inline constexpr uint64_t kCyclesPerSecond = 294'912'000;
inline constexpr uint32_t kDefaultVblankMicros = 16'667;
inline constexpr uint64_t kFirstVblankCycles = 4'915'299;
inline constexpr int64_t kFirstVblankNanos = 16'667'000;
inline constexpr uint64_t kVblankEndCycles = 147'456;
inline constexpr int64_t kVblankEndNanos = 500'000;
inline constexpr uint64_t kAlarmTickCycles = 18'875;
inline constexpr int64_t kAlarmTickNanos = 64'000;
inline constexpr uint32_t kStallTestInterval = 120;  // every 120th vblank sleeps with VEK_PROVA_STALLO
inline constexpr int64_t kLongestStallTestMillis = 60'000;

// The milliseconds that every 120th vblank sleeps, from VEK_PROVA_STALLO (a
// whole number from 0 to 60000; anything else is named and gives 0, none);
// read once.
int64_t stallTestMillis();

// ceil(micros × 294.912): 4,915,299 for 16,667 µs, 5,898,240 for 20,000 µs.
constexpr uint64_t vblankPeriodCycles(uint32_t periodMicros) {
    return (uint64_t{periodMicros} * kCyclesPerSecond + 999'999) / 1'000'000;
}

// Host nanoseconds that c guest cycles take, rounded up.
constexpr int64_t cyclesToNanosCeil(uint64_t cycles) {
    const unsigned __int128 nanos =
        (static_cast<unsigned __int128>(cycles) * 1'000'000'000u + (kCyclesPerSecond - 1)) / kCyclesPerSecond;
    return nanos > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(nanos);
}

}  // namespace guest_time

// The vblank clock that sound and films follow, written at each vblank start.
struct PublishedVblankClock {
    std::atomic<int64_t> periodNanos{0};  // host period used for the last vblank
    std::atomic<int64_t> totalNanos{0};   // sum of all published periods
    std::atomic<int64_t> timeNanos{0};    // host time at which the last vblank start fired
};
inline PublishedVblankClock& publishedVblankClock() {
    static PublishedVblankClock clock;
    return clock;
}

// Host time skipped by re-anchoring a vblank deadline when the host fell behind.
inline std::atomic<int64_t>& vblankLostNanos() {
    static std::atomic<int64_t> lost{0};
    return lost;
}
