/*
 * Hands the port the clock set through setClock, or the real host clock while the atomic pointer
 * is null.
 */
#include "port/port_clock.h"

#include <atomic>

namespace port_clock {
namespace {
std::atomic<platform::HostClock*> current{nullptr};
}

platform::HostClock& clock() {
    platform::HostClock* chosen = current.load(std::memory_order_acquire);
    return chosen ? *chosen : platform::realHostClock();
}

void setClock(platform::HostClock* clock) { current.store(clock, std::memory_order_release); }

}  // namespace port_clock
