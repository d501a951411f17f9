/*
 * Hands out the clock given to setClock, or the real host clock when there is none; the pointer is
 * borrowed and must outlive its use.
 */
#include "input/input_clock.h"

#include <atomic>

namespace input_clock {

namespace {
std::atomic<platform::HostClock*> gClock{nullptr};
}  // namespace

platform::HostClock& clock() {
    platform::HostClock* chosen = gClock.load(std::memory_order_acquire);
    return chosen != nullptr ? *chosen : platform::realHostClock();
}

void setClock(platform::HostClock* clock) { gClock.store(clock, std::memory_order_release); }

}  // namespace input_clock
