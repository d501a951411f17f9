#pragma once
// Host time in nanoseconds: the monotonic clock, sleeping, and an interface
// over both so that timing code can run on a simulated clock in tests.

#include <atomic>
#include <cstdint>

namespace platform {

// Nanoseconds of the monotonic clock (never set back, unrelated to the date).
int64_t monotonicNanoseconds();

// Sleeps at least the given time; 0 or less returns at once. Signals do not
// cut the sleep short.
void sleepNanoseconds(int64_t nanoseconds);

class HostClock {
public:
    virtual ~HostClock() = default;
    virtual int64_t nowNanoseconds() const = 0;
    virtual void sleepNanoseconds(int64_t nanoseconds) = 0;
};

// The host's monotonic clock and real sleeping.
class RealHostClock final : public HostClock {
public:
    int64_t nowNanoseconds() const override { return monotonicNanoseconds(); }
    void sleepNanoseconds(int64_t nanoseconds) override { platform::sleepNanoseconds(nanoseconds); }
};

// The one real clock, for code that takes a HostClock& and runs for real.
HostClock& realHostClock();

// Simulated time: stands still until moved; a sleep returns at once and moves
// it forward by the time asked. Safe to use from several threads.
class ManualHostClock final : public HostClock {
public:
    explicit ManualHostClock(int64_t startNanoseconds = 0) : now_(startNanoseconds) {}

    int64_t nowNanoseconds() const override { return now_.load(); }
    void sleepNanoseconds(int64_t nanoseconds) override;

    void advance(int64_t nanoseconds) { now_.fetch_add(nanoseconds); }
    // The time spent in sleeps so far.
    int64_t totalSleptNanoseconds() const { return slept_.load(); }

private:
    std::atomic<int64_t> now_;
    std::atomic<int64_t> slept_{0};
};

}  // namespace platform
