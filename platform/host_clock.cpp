/*
 * Reads the monotonic clock as one nanosecond count and sleeps until a deadline on that same
 * clock, while the manual clock only moves its counters.
 */
#include "platform/host_clock.h"

#include <cerrno>
#include <ctime>

namespace platform {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

}  // namespace

int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

void sleepNanoseconds(int64_t nanoseconds) {
    if (nanoseconds <= 0) return;
    // An absolute deadline, so that a sleep resumed after a signal does not
    // restart the whole interval.
    const int64_t deadline = monotonicNanoseconds() + nanoseconds;
    timespec until{};
    until.tv_sec = static_cast<time_t>(deadline / kNanosecondsPerSecond);
    until.tv_nsec = static_cast<long>(deadline % kNanosecondsPerSecond);
    // clock_nanosleep returns its error number instead of setting errno. Only EINTR repeats the
    // wait, with the same deadline; any other result ends it.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

HostClock& realHostClock() {
    static RealHostClock clock;
    return clock;
}

void ManualHostClock::sleepNanoseconds(int64_t nanoseconds) {
    if (nanoseconds <= 0) return;
    slept_.fetch_add(nanoseconds);
    now_.fetch_add(nanoseconds);
}

}  // namespace platform
