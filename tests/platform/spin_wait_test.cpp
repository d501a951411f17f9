/*
 * Checks a waiter that pauses a set number of times before it turns to yielding, first by counting
 * pauses, then with a flag set by a second thread.
 */
#include "platform/spin_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(SpinWait, YieldsAfterTheGivenNumberOfPauses) {
    platform::SpinWaiter waiter(3);
    for (int i = 0; i < 3; ++i) {
        // Looked at before each pause, after 0, 1 and 2 of them; only the third turns the waiter
        // to yielding.
        EXPECT_FALSE(waiter.isYielding());
        waiter.pause();
    }
    EXPECT_TRUE(waiter.isYielding());
    waiter.reset();
    EXPECT_FALSE(waiter.isYielding());

    platform::SpinWaiter ordinary;
    // One pause short of kWaitPauses, which pins the default limit exactly.
    for (uint32_t i = 0; i < platform::kWaitPauses - 1; ++i) ordinary.pause();
    EXPECT_FALSE(ordinary.isYielding());
    ordinary.pause();
    EXPECT_TRUE(ordinary.isYielding());
}

TEST(SpinWait, ReturnsOnceAnotherThreadSetsTheFlag) {
    std::atomic<bool> ready{false};
    std::atomic<int> checks{0};
    std::thread setter([&] {
        // Let the waiter get past its spin into the yielding checks first.
        while (checks.load() < static_cast<int>(platform::kWaitPauses) + 10) std::this_thread::yield();
        ready.store(true);
    });
    platform::spinThenYield([&] {
        checks.fetch_add(1);
        return ready.load();
    });
    // Joined before checks and ready go out of scope, since the thread holds references to both.
    setter.join();
    EXPECT_TRUE(ready.load());
    EXPECT_GT(checks.load(), static_cast<int>(platform::kWaitPauses));
}

}  // namespace
