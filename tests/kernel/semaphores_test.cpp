// Semaphores: creation arguments, signalling into waiters or the count, the
// poll and wait answers, and deletion with waiters.

#include <gtest/gtest.h>

#include "tests/kernel/kernel_object_fixture.h"

namespace vektest {
namespace {

// Each test here opens a session with begin(), either directly or through twoWaitersOnASema().
// After that the test body itself stands in for thread 1, which is how waitSema() can block the
// caller in these tests.
class SemaphoresTest : public KernelTest {
protected:
    struct TwoWaiters {
        int32_t sema, first, second;
    };
    // An empty semaphore (maximum 1) with two priority-10 threads waiting on it, first then second.
    TwoWaiters twoWaitersOnASema() {
        // begin() is part of the helper, so the tests that use it do not call it themselves. The
        // order of the two parkOnSema() calls sets the queue order the tests rely on.
        begin();
        const int32_t sema = scheduler().createSema(0, 1, 0, 0);
        const int32_t first = readyThread(10);
        const int32_t second = readyThread(10);
        parkOnSema(first, sema);
        parkOnSema(second, sema);
        return {sema, first, second};
    }
};

TEST_F(SemaphoresTest, CreationRefusesCountsOutsideZeroToAMaximumOfAtLeastOne) {
    struct Case {
        int32_t initial, max;
        bool created;
    };
    begin();
    // The three refusals each break one bound: 2/1 starts above its maximum, -1/5 starts below
    // zero, and 0/0 has a maximum below one. 1/1 shows that starting full is allowed.
    for (const Case c : {Case{0, 1, true}, Case{1, 1, true}, Case{2, 1, false}, Case{-1, 5, false},
                         Case{0, 0, false}, Case{3, 7, true}}) {
        SCOPED_TRACE(std::to_string(c.initial) + "/" + std::to_string(c.max));
        const int32_t id = scheduler().createSema(c.initial, c.max, 0x11, 0x22);
        if (!c.created) {
            EXPECT_EQ(id, -1);
            continue;
        }
        // Fatal, because the checks below dereference what findSema() returns for this id.
        ASSERT_GT(id, 0);
        const EeSemaphore* sema = scheduler().findSema(id);
        EXPECT_EQ(sema->count, c.initial);
        EXPECT_EQ(sema->maxCount, c.max);
        EXPECT_EQ(sema->initialCount, c.initial);
        EXPECT_EQ(sema->attributes, 0x11u);
        EXPECT_EQ(sema->option, 0x22u);
    }
}

TEST_F(SemaphoresTest, IdsCountFromOneAndSkipLiveOnes) {
    begin();
    EXPECT_EQ(scheduler().createSema(0, 1, 0, 0), 1);
    EXPECT_EQ(scheduler().createSema(0, 1, 0, 0), 2);
    EXPECT_EQ(scheduler().deleteSema(1, false), 1);
    // Id 1 has just been freed, yet the answer is 3: the search goes on from the last id given out
    // instead of taking the lowest free one.
    EXPECT_EQ(scheduler().createSema(0, 1, 0, 0), 3);
    // Moves the counter to the largest positive int32_t, so the wrap is reached without creating
    // two billion semaphores.
    scheduler().kernelObjects().nextSemaphoreId = 0x7FFFFFFF;
    EXPECT_EQ(scheduler().createSema(0, 1, 0, 0), 0x7FFFFFFF);
    EXPECT_EQ(scheduler().createSema(0, 1, 0, 0), 1);  // after 0x7FFFFFFF comes 1, which is free again
    EXPECT_EQ(scheduler().createSema(0, 1, 0, 0), 4);  // 2 and 3 are taken
}

TEST_F(SemaphoresTest, ASignalWakesOnlyTheFirstWaiterAndLeavesTheCount) {
    const auto [sema, first, second] = twoWaitersOnASema();

    EXPECT_EQ(scheduler().signalSema(sema, false), sema);
    EXPECT_EQ(thread(first).state, EeThreadState::Ready);
    // The waiter's own wait call is answered through its saved v0, with the same id that
    // signalSema() returns to the signaller.
    EXPECT_EQ(v0Of(first), sema);
    EXPECT_EQ(thread(second).state, EeThreadState::Waiting);
    // The unit goes straight to the first waiter. Were the count raised as well, one signal would
    // satisfy two waits.
    EXPECT_EQ(scheduler().findSema(sema)->count, 0);
    EXPECT_EQ(scheduler().findSema(sema)->waiters, (std::deque<int32_t>{second}));
}

TEST_F(SemaphoresTest, SignalPollAndWaitAnswers) {
    begin();
    const int32_t sema = scheduler().createSema(0, 1, 0, 0);
    EXPECT_EQ(scheduler().pollSema(sema), -419);
    EXPECT_EQ(scheduler().signalSema(sema, false), sema);
    EXPECT_EQ(scheduler().signalSema(sema, false), -420);  // at its maximum, nobody waiting
    // Takes the count from 1 back to 0, which also proves the refused signal added nothing. The
    // next signal therefore has room again.
    EXPECT_EQ(scheduler().pollSema(sema), sema);
    EXPECT_EQ(scheduler().signalSema(sema, false), sema);
    EXPECT_EQ(scheduler().waitSema(sema), sema);  // a unit is free: no wait
    EXPECT_EQ(scheduler().findSema(sema)->count, 0);

    EXPECT_EQ(scheduler().signalSema(99, false), -408);
    EXPECT_EQ(scheduler().pollSema(99), -408);
    EXPECT_EQ(scheduler().waitSema(99), -408);  // an unknown semaphore never blocks
    EXPECT_EQ(scheduler().deleteSema(99, false), -408);
    // Thread 1 is still current, so none of the calls above gave up the processor.
    EXPECT_EQ(scheduler().currentThreadId(), 1);
}

TEST_F(SemaphoresTest, WaitingOnAnEmptySemaphoreBlocksTheCallerInQueueOrder) {
    begin();
    const int32_t sema = scheduler().createSema(0, 1, 0, 0);
    // A wait that blocks does not return an answer; it leaves by throwing, so code after such a
    // call does not run.
    EXPECT_THROW(scheduler().waitSema(sema), EeDispatcherTransfer);
    EXPECT_EQ(thread(1).state, EeThreadState::Waiting);
    EXPECT_EQ(thread(1).wait.objectId(), static_cast<uint32_t>(sema));
    EXPECT_EQ(scheduler().findSema(sema)->waiters, (std::deque<int32_t>{1}));
    // Id 0 means that no thread is current: thread 1 has stopped running and nothing has been
    // dispatched in its place.
    EXPECT_EQ(scheduler().currentThreadId(), 0);
}

TEST_F(SemaphoresTest, DeletionReleasesEveryWaiterWithMinus425) {
    const auto [sema, first, second] = twoWaitersOnASema();

    EXPECT_EQ(scheduler().deleteSema(sema, false), sema);
    EXPECT_EQ(scheduler().findSema(sema), nullptr);
    for (const int32_t id : {first, second}) {
        EXPECT_EQ(thread(id).state, EeThreadState::Ready);
        EXPECT_EQ(v0Of(id), -425);
        EXPECT_EQ(thread(id).wait.kind, EeWaitKind::None);
    }
    // Both threads join their level in the order in which they waited, so deletion does not
    // reorder equals.
    EXPECT_EQ(scheduler().readyLevels().level(10), (std::deque<int32_t>{first, second}));
}

TEST_F(SemaphoresTest, ASignalThatWakesAHigherPriorityWaiterMarksASwitch) {
    begin();
    const int32_t sema = scheduler().createSema(0, 1, 0, 0);
    const int32_t waiter = readyThread(10);
    parkOnSema(waiter, sema);
    uint32_t previous = 0;
    // Id 0 names the caller. Lower numbers are more urgent, so at 30 thread 1 ranks below the
    // waiter at 10, and waking that waiter calls for a switch.
    ASSERT_EQ(scheduler().changeThreadPriority(0, 30, false, previous), 0);
    // Checked before the signal, so that the pending switch seen afterwards can only come from it.
    // signalSema() still returns normally and only leaves the mark.
    ASSERT_FALSE(scheduler().isSwitchPending());
    EXPECT_EQ(scheduler().signalSema(sema, false), sema);
    EXPECT_TRUE(scheduler().isSwitchPending());
}

}  // namespace
}  // namespace vektest
