/*
 * Waits for the flag by polling; the acquiring exchange pairs with the releasing store, so a new
 * holder sees what the previous one wrote.
 */
#include "diag/spin_flag.h"

#include "platform/host_clock.h"

namespace BlackBox {

namespace {
constexpr uint32_t kImmediateTries = 50;
constexpr int64_t kRetrySleepNs = 1'000'000;
}  // namespace

void SpinFlag::take() {
    for (uint32_t tries = 0;; ++tries) {
        if (tryOnce()) return;
        if (tries >= kImmediateTries) platform::sleepNanoseconds(kRetrySleepNs);
    }
}

// Up to 50 tries never sleep; 60 tries can sleep 10 times, and 0 fails untried.
bool SpinFlag::tryTake(uint32_t tries) {
    for (uint32_t failed = 0; failed < tries; ++failed) {
        if (tryOnce()) return true;
        if (failed >= kImmediateTries) platform::sleepNanoseconds(kRetrySleepNs);
    }
    return false;
}

}  // namespace BlackBox
