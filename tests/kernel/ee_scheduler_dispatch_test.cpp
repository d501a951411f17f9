// The dispatch loop and the scheduling primitives: time slices, preemption,
// blocking and resuming, the end of a thread and missing guest code.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "runtime/guest_function_table.h"
#include "tests/support/kernel/guest_calls.h"
#include "tests/support/kernel/scheduler_fixture.h"

namespace vektest {
namespace {

// Guest addresses, 16 bytes apart, that the tests bind to host functions with registerFunction. No
// instructions lie behind them.
constexpr uint32_t kSpinPc = 0x100100;
constexpr uint32_t kReadyHigherPc = 0x100110;
constexpr uint32_t kResumedPc = 0x100120;
constexpr uint32_t kHighPc = 0x100130;
constexpr uint32_t kOtherPc = 0x100140;
constexpr uint32_t kQueueIrqPc = 0x100150;
constexpr uint32_t kIrqPc = 0x100160;
constexpr uint32_t kIrqTailPc = 0x100170;
constexpr uint32_t kBlockPc = 0x100180;
constexpr uint32_t kWakerPc = 0x100190;
constexpr uint32_t kEndPc = 0x1001A0;
constexpr uint32_t kCheckDormantPc = 0x1001B0;
// Must stay without a function: the test for a pc without code depends on it and looks for this
// address in the error report.
constexpr uint32_t kUnregisteredPc = 0x1001C0;

std::string id(const EeScheduler& s) { return std::to_string(s.currentThreadId()); }

// Notes each change of running thread with the clock; stops after six.
void spinNotingSwitches(uint8_t*, R5900Context*, PS2Runtime* runtime) {
    // Guest functions are plain functions that capture nothing, so they reach the log and the
    // counters of the current test through world().
    SchedulerTest& w = SchedulerTest::world();
    EeScheduler& s = runtime->scheduler();
    // The pc is never changed, so the loop enters this function again at each dispatch. Comparing
    // with the last note keeps a thread that simply goes on from being noted twice.
    if (w.log.empty() || w.log.back() != id(s)) {
        w.note(id(s));
        w.times.push_back(static_cast<int64_t>(s.clock()));
    }
    if (w.log.size() == 6) {
        s.requestStop();
        return;
    }
    // A true answer means that the scheduler wants the host stack back, so the function has to
    // return. The steps of 1000 cycles bound how far a turn can run past its slice.
    while (!s.consumeCycles(1000)) {
    }
}

using SchedulerDispatchTest = SchedulerTest;

TEST_F(SchedulerDispatchTest, ThreadsOfOnePriorityTakeTurnsAtTheEndOfEachSlice) {
    guest.registerFunction(kSpinPc, spinNotingSwitches);
    start();
    addThread(2, 10, kSpinPc);
    addThread(3, 10, kSpinPc);
    run();

    EXPECT_EQ(log, (std::vector<std::string>{"2", "3", "2", "3", "2", "3"}));
    for (size_t i = 1; i < times.size(); ++i) {
        const int64_t turn = times[i] - times[i - 1];
        EXPECT_GE(turn, static_cast<int64_t>(EeScheduler::kTimeSlice));
        // A slice is noticed as over only at the next charge, up to 1000 cycles late; the other
        // 100 leave room for the switch itself.
        EXPECT_LT(turn, static_cast<int64_t>(EeScheduler::kTimeSlice) + 1100);
    }
}

// Runs ten slices, then stops.
void spinTenSlices(uint8_t*, R5900Context*, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    EeScheduler& s = runtime->scheduler();
    if (w.log.empty() || w.log.back() != id(s)) w.note(id(s));
    while (s.clock() < 10 * EeScheduler::kTimeSlice) {
        // Returns whenever the scheduler asks and is dispatched again at the same pc, so a wrong
        // switch would show up as a second id in the log.
        if (s.consumeCycles(1000)) return;
    }
    s.requestStop();
}

TEST_F(SchedulerDispatchTest, ALowerPriorityThreadNeverTakesOverAndTheSliceRestarts) {
    guest.registerFunction(kSpinPc, spinTenSlices);
    start();
    addThread(2, 10, kSpinPc);
    // A larger number is a lower priority, so thread 3 is ready all the time and must never run.
    EeThread& lower = addThread(3, 20, kSpinPc);
    run();

    EXPECT_EQ(log, (std::vector<std::string>{"2"}));
    EXPECT_EQ(lower.state, EeThreadState::Ready);
    // The slice was renewed for the same thread each time it ran out, so its end now lies beyond
    // the ten slices.
    EXPECT_GT(scheduler().sliceEnd(), 10 * EeScheduler::kTimeSlice);
}

// Thread 2 (priority 20) readies thread 3 (priority 10) through a plain kernel call.
void readyHigherFromKernelCall(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler& s = runtime->scheduler();
    SchedulerTest::world().note("2 readies 3");
    // Must be set before the reschedule, which does not come back to this function. With the old
    // pc, thread 2 would ready thread 3 all over again.
    ctx->pc = kResumedPc;  // the call's resume point
    s.releaseWait(*s.findThread(3), 0, false);
    s.rescheduleIfNeeded(false);
    // Must not appear in the log. It would show that the reschedule returned here instead of
    // switching at once.
    SchedulerTest::world().note("2 went on without switching");
}

void noteAndEnd(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest::world().note(id(runtime->scheduler()) + " runs");
    // A pc of 0 ends the thread, or the frame that is running on it.
    ctx->pc = 0;
}

void noteAndStop(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest::world().note(id(runtime->scheduler()) + " runs");
    ctx->pc = 0;
    runtime->scheduler().requestStop();
}

TEST_F(SchedulerDispatchTest, ReadyingAHigherThreadFromAKernelCallSwitchesAtOnceAndKeepsTheCallerFirst) {
    guest.registerFunction(kReadyHigherPc, readyHigherFromKernelCall);
    guest.registerFunction(kResumedPc, noteAndEnd);
    guest.registerFunction(kHighPc, noteAndEnd);
    guest.registerFunction(kOtherPc, noteAndStop);
    start();
    addThread(2, 20, kReadyHigherPc);
    // Already waiting on level 20 when thread 2 is preempted. If thread 2 went to the back of the
    // level, thread 4 would run first and stop the run before "2 runs".
    addThread(4, 20, kOtherPc);
    addSleepingThread(3, 10, kHighPc);
    run();

    // Thread 2 went to the front of level 20, ahead of thread 4.
    EXPECT_EQ(log, (std::vector<std::string>{"2 readies 3", "3 runs", "2 runs", "4 runs"}));
}

// Thread 2's own code: raises an interrupt whose handler runs on it.
void queueInterruptOnSelf(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler& s = runtime->scheduler();
    // Where thread 2 goes on once the handler's frame has ended.
    ctx->pc = kResumedPc;
    s.queueInvocation(GuestInvocation::call(GuestInvocationKind::InterruptHandler, kIrqPc, 0, 5));
    // Spins until a charge answers true; the handler can start only after this function has given
    // the host stack back.
    while (!s.consumeCycles(10)) {
    }
}

// The interrupt handler readies thread 3 (priority 10), which cannot switch inside it.
void handlerReadiesHigher(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    EeScheduler& s = runtime->scheduler();
    w.note("handler readies 3");
    s.releaseWait(*s.findThread(3), 0, false);
    // Returns here, unlike in a plain kernel call, because an interrupt frame is running. The
    // switch stays pending, which is why the next charge answers true.
    s.rescheduleIfNeeded(false);
    w.note(std::string("handler goes on, charge answers ") + (s.consumeCycles(1) ? "true" : "false"));
    // Splits the handler in two: after this return the loop can run thread 3 first, and the rest
    // of the handler follows from the new pc.
    ctx->pc = kIrqTailPc;
}

void handlerTail(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    // The id shows that the interrupted frame went on with thread 2, on which it began.
    SchedulerTest::world().note("handler tail on " + id(runtime->scheduler()));
    ctx->pc = 0;
}

TEST_F(SchedulerDispatchTest, ReadyingFromAnInterruptFrameSwitchesOnlyWhenTheCodeReturnsToTheLoop) {
    guest.registerFunction(kQueueIrqPc, queueInterruptOnSelf);
    guest.registerFunction(kIrqPc, handlerReadiesHigher);
    guest.registerFunction(kIrqTailPc, handlerTail);
    guest.registerFunction(kHighPc, noteAndEnd);
    guest.registerFunction(kResumedPc, noteAndStop);
    start();
    addThread(2, 20, kQueueIrqPc);
    addSleepingThread(3, 10, kHighPc);
    run();

    EXPECT_EQ(log, (std::vector<std::string>{"handler readies 3", "handler goes on, charge answers true", "3 runs",
                                             "handler tail on 2", "2 runs"}));
}

void blockWithContinuation(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    // Fills the upper half of v0, so the test can see that the resume clears it.
    ctx->gpr[kRegV0].u64[1] = 0x1234567890ABCDEFull;
    // The wait ends only for a wake with the same two values, 7 and 0xABCD. The continuation then
    // gets the thread's registers before any guest code runs and chooses the pc to go on from.
    runtime->scheduler().waitExternal(EeWaitKind::External, 7, 0xABCD, [](R5900Context& resumed) {
        SchedulerTest::world().note("continuation");
        resumed.pc = kResumedPc;
    });
}

void noteV0AndStop(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    w.note("resumed");
    // The times list carries the two halves of v0 here, not clock values.
    w.times.push_back(ctx->gpr[kRegV0].s64[0]);
    w.times.push_back(static_cast<int64_t>(ctx->gpr[kRegV0].u64[1]));
    runtime->scheduler().requestStop();
}

void wakeExternal(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest::world().note("waker");
    runtime->scheduler().wakeExternalWaiters(7, 0xABCD, -5);
    ctx->pc = 0;
}

TEST_F(SchedulerDispatchTest, ABlockedThreadResumesThroughItsContinuationWithTheResultInV0) {
    guest.registerFunction(kBlockPc, blockWithContinuation);
    guest.registerFunction(kResumedPc, noteV0AndStop);
    guest.registerFunction(kWakerPc, wakeExternal);
    start();
    // The higher priority makes thread 2 run and block first, so a waiter exists by the time
    // thread 3 wakes it.
    addThread(2, 10, kBlockPc);
    addThread(3, 20, kWakerPc);
    run();

    EXPECT_EQ(log, (std::vector<std::string>{"waker", "continuation", "resumed"}));
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], -5);  // sign-extended
    EXPECT_EQ(times[1], 0);   // upper 64 bits cleared
}

void checkThreadTwoDormant(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    const EeThread* ended = runtime->scheduler().findThread(2);
    // A thread that was removed altogether counts as not dormant, so the note also proves that its
    // record was kept.
    SchedulerTest::world().note(ended != nullptr && ended->state == EeThreadState::Dormant ? "2 dormant" : "2 not dormant");
    ctx->pc = 0;
    runtime->scheduler().requestStop();
}

TEST_F(SchedulerDispatchTest, AReturnToAddressZeroLeavesTheThreadDormantButKept) {
    guest.registerFunction(kEndPc, noteAndEnd);
    guest.registerFunction(kCheckDormantPc, checkThreadTwoDormant);
    start();
    // Thread 2 has to end before thread 3, with its lower priority, gets to look at it.
    addThread(2, 10, kEndPc);
    addThread(3, 20, kCheckDormantPc);
    run();

    EXPECT_EQ(log, (std::vector<std::string>{"2 runs", "2 dormant"}));
    ASSERT_NE(scheduler().findThread(1), nullptr);
    EXPECT_EQ(scheduler().findThread(1)->state, EeThreadState::Dormant);  // thread 1 started at pc 0
}

TEST_F(SchedulerDispatchTest, APcWithoutGuestCodeIsReportedAndEndsTheThread) {
    ASSERT_FALSE(guest.runtime().hasGuestFunction(kUnregisteredPc));
    guest.registerFunction(kOtherPc, noteAndStop);
    start();
    addThread(2, 10, kUnregisteredPc);
    addThread(3, 20, kOtherPc);
    // Only the run itself is captured; the capture ends before the first check, so failure
    // messages are not swallowed.
    testing::internal::CaptureStderr();
    run();
    const std::string report = testing::internal::GetCapturedStderr();

    EXPECT_EQ(scheduler().findThread(2)->state, EeThreadState::Dormant);
    EXPECT_NE(report.find("op=EE scheduler"), std::string::npos);
    EXPECT_NE(report.find("target=0x1001c0"), std::string::npos);
    // Ending the faulty thread does not end the run: the next ready thread still gets its turn.
    EXPECT_EQ(log, (std::vector<std::string>{"3 runs"}));
}

TEST_F(SchedulerDispatchTest, ChargingZeroCyclesAdvancesTheClockByOne) {
    start();
    const uint64_t before = scheduler().clock();
    // A zero charge counts as one cycle, so code that charges nothing still moves the clock on.
    EXPECT_FALSE(scheduler().consumeCycles(0));
    EXPECT_EQ(scheduler().clock(), before + 1);
}

TEST_F(SchedulerDispatchTest, AKernelCallBeforeTheStartStartsTheSchedulerWithThreadOneCurrent) {
    // Becomes the entry of thread 1, which is created from this context by the call below, without
    // start().
    guest.ctx().pc = 0x100500;
    scheduler().ensureCurrentThread(guest.ctx(), guest.rdram());

    EXPECT_EQ(scheduler().currentThreadId(), 1);
    const EeThread* main = scheduler().currentThread();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->state, EeThreadState::Running);
    EXPECT_EQ(main->entry, 0x100500u);
    // A running thread is not listed in the ready levels.
    EXPECT_TRUE(scheduler().readyLevels().empty());
    EXPECT_EQ(scheduler().timedEventCount(), 1u);  // the first vblank
}

TEST_F(SchedulerDispatchTest, AReleasedThreadWithASuspendCountStaysOutOfTheReadyLevels) {
    start();
    EeThread& waiting = addSleepingThread(2, 10, kEndPc);
    waiting.suspendCount = 1;
    // Set by hand to match the count. Releasing the wait must end only the waiting half, so the
    // thread becomes Suspended instead of Ready, with its result already in v0.
    waiting.state = EeThreadState::WaitingSuspended;
    scheduler().releaseWait(waiting, 3, false);

    EXPECT_EQ(waiting.state, EeThreadState::Suspended);
    EXPECT_EQ(waiting.wait.kind, EeWaitKind::None);
    EXPECT_TRUE(scheduler().readyLevels().level(10).empty());
    EXPECT_EQ(waiting.context.gpr[kRegV0].s64[0], 3);
}

TEST_F(SchedulerDispatchTest, RetiringAThreadTakesItOutOfItsSemaphoreQueue) {
    start();
    EeSemaphore& sema = scheduler().kernelObjects().semaphores[9];
    sema.id = 9;
    // Thread 2 stands in the middle, so the check also shows that the other waiters keep their
    // order.
    sema.waiters = {4, 2, 6};
    EeThread& waiting = addSleepingThread(2, 10, kEndPc);
    // The wait record has to name the same semaphore, 9, as the link from the thread to the queue
    // it must leave.
    waiting.wait = EeWaitRecord{EeWaitKind::Semaphore, SemaWait{9}, [](R5900Context&) {}};
    // A nested call still open on the thread, to show that retiring it drops its frames as well.
    waiting.frames.push_back(GuestInvocation::call(GuestInvocationKind::SifRpcFunction, kEndPc, 0));
    scheduler().retireThread(waiting);

    EXPECT_EQ(sema.waiters, (std::deque<int32_t>{4, 6}));
    EXPECT_EQ(waiting.state, EeThreadState::Dormant);
    EXPECT_EQ(waiting.wait.kind, EeWaitKind::None);
    EXPECT_FALSE(waiting.wait.continuation);
    EXPECT_TRUE(waiting.frames.empty());
}

TEST_F(SchedulerDispatchTest, AStopAskedOfTheRuntimeBeforeTheStartStillEndsTheRun) {
    guest.registerFunction(kSpinPc, spinNotingSwitches);
    guest.runtime().requestStop();
    // Thread 1 would spin alone and never reach the six notes that stop it, so only the earlier
    // request can end this run.
    start(kSpinPc);
    run();  // returns at once instead of running the guest
    EXPECT_TRUE(log.empty());
}

TEST(SchedulerIdle, WithNothingToWaitForTheGameThreadSleepsUntilStopped) {
    GuestHarness harness;  // real host clock
    EeScheduler& s = harness.runtime().scheduler();
    harness.ctx().pc = 0;  // thread 1 ends at once
    s.start(harness.rdram(), harness.ctx());
    // Without the vblank there is no timed event left, and no thread either, so the loop has
    // nothing that would wake it by itself.
    s.removeTimedEvents(EeEventKind::VblankStart, 0);
    // The delay gives run() time to fall asleep, so the stop has to wake it from another thread.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.requestStop();
    });
    s.run();
    stopper.join();
    EXPECT_TRUE(s.isStopRequested());
    EXPECT_FALSE(s.isRunning());
}

// Charges cycles until the scheduler asks for the host stack back, then
// returns with pc unchanged, so the loop dispatches it again.
void spinUntilWoken(uint8_t*, R5900Context*, PS2Runtime* runtime) {
    while (!runtime->scheduler().consumeCycles(64)) {
    }
}

// A call that guestBranch has to leave to the dispatcher (the scheduler wants
// the host stack first) is made once when the thread goes on, and its callee
// returns to the call site's resume point: a guest function through ra, and
// a handler bound straight into the function table by leaving pc at its own
// address, as it would inside guestBranch. Without the owed call the handler
// ran again at every dispatch and the caller never went on.
constexpr uint32_t kDeferringCallerPc = 0x100300;
constexpr uint32_t kDeferredCallSite = 0x100310;
// Eight bytes on, past the jump and its delay slot, where a MIPS call returns to.
constexpr uint32_t kDeferredResumePc = kDeferredCallSite + 8;
constexpr uint32_t kDeferredCalleePc = 0x100340;

// Registered at both its entry and its resume address; the switch on pc tells a first entry from
// the return of the call.
void callerWhoseCallIsDeferred(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    switch (ctx->pc) {
        default:
            w.note("caller");
            // A posted event makes the call's cycle charge hand the host stack back.
            runtime->scheduler().postEvent(EeEvent{EeEventKind::Unused, 0, 0});
            // False means that the call was left to the dispatcher: the function must return at
            // once and is entered again at the resume pc. After true, the callee has already run
            // and the code falls through to the same place.
            if (!guestJal(rdram, ctx, runtime, kDeferredCallSite, kDeferredCalleePc)) return;
            [[fallthrough]];
        case kDeferredResumePc:
            w.note("resumed");
            runtime->scheduler().requestStop();
    }
}

void handlerLeavingPc(uint8_t*, R5900Context*, PS2Runtime*) {
    SchedulerTest::world().note("callee");
    // Ends the run at the sixth call, so a handler that is dispatched over and over makes the test
    // fail instead of hang.
    if (++SchedulerTest::world().counter > 5) SchedulerTest::world().scheduler().requestStop();
}

void guestCalleeReturningThroughRa(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    SchedulerTest::world().note("callee");
    guestReturn(ctx);
}

TEST_F(SchedulerDispatchTest, ACallLeftToTheDispatcherRunsItsCalleeOnceAndReturnsToTheCaller) {
    for (GuestFunction callee : {&handlerLeavingPc, &guestCalleeReturningThroughRa}) {
        // Both rounds share one fixture, so the log and the counter have to start afresh for the
        // second callee.
        log.clear();
        counter = 0;
        guest.registerFunction(kDeferringCallerPc, callerWhoseCallIsDeferred);
        guest.registerFunction(kDeferredResumePc, callerWhoseCallIsDeferred);
        guest.registerFunction(kDeferredCalleePc, callee);
        start(kDeferringCallerPc);
        run();
        EXPECT_EQ(log, (std::vector<std::string>{"caller", "callee", "resumed"}));
    }
}

// Posted events reach the game thread without it taking the scheduler lock on
// each turn; a lost wake-up would leave the guest code spinning (no timed
// event, no other thread), so every post must be seen.
TEST(SchedulerPostedEvents, EachEventPostedFromAnotherThreadIsHandledWhileGuestCodeSpins) {
    constexpr uint64_t kPosts = 200;
    GuestHarness harness;
    EeScheduler& s = harness.runtime().scheduler();
    harness.registerFunction(kSpinPc, spinUntilWoken);
    harness.ctx().pc = kSpinPc;
    s.start(harness.rdram(), harness.ctx());
    // With the timed vblank gone, the vsync count can rise only through the posted events.
    s.removeTimedEvents(EeEventKind::VblankStart, 0);
    bool allSeen = true;
    std::thread poster([&] {
        for (uint64_t i = 1; i <= kPosts && allSeen; ++i) {
            s.postEvent(EeEvent{EeEventKind::VblankStart, 0, 0});
            // Each post is waited for before the next, so no later one can cover for a lost
            // wake-up. The limit of 20 seconds turns such a loss into a failure instead of an
            // endless loop.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (s.vsyncCount() < i && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            // Equality also catches an event that was handled twice.
            allSeen = s.vsyncCount() == i;
        }
        // Reached after a failure as well, since otherwise run() would never return.
        s.requestStop();
    });
    s.run();
    // The poster writes allSeen without a lock, so it may be read only after the join.
    poster.join();
    EXPECT_TRUE(allSeen);
    EXPECT_EQ(s.vsyncCount(), kPosts);
}

}  // namespace
}  // namespace vektest
