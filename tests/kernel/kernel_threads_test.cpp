// The thread operations of the EE kernel: a (state, operation) -> (result,
// new state) table, then id allocation, the start context, sleep and wake-up,
// nested suspension, priorities, the ready queue and the ends of a thread.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kernel/kernel_error_codes.h"
#include "kernel/kernel_threads.h"
#include "tests/kernel/kernel_object_fixture.h"

namespace vektest {
namespace {

using State = EeThreadState;

// The states prepare() can build. Ready threads are the base: all the others except Dormant are
// made from one.
enum class Start { Dormant, Ready, Sleeping, OnSema, Suspended, SleepingSuspended, SuspendedTwice };
enum class Op { Start, Suspend, Resume, Wakeup, ReleaseWait, Terminate, Delete, CancelWakeup };

// One line of the table. A v0 of 0 means that the register is not checked, so only the rows that
// end a wait with an error give a value.
struct Row {
    const char* name;
    Start start;
    Op op;
    int32_t result;
    std::optional<State> after;  // nothing: the thread is erased
    int32_t v0 = 0;              // the thread's v0 afterwards, when its wait ended
};

// clang-format off
const Row kRows[] = {
    {"start dormant",                Start::Dormant,           Op::Start,       0,    State::Ready},
    {"start twice",                  Start::Ready,             Op::Start,       -414, State::Ready},
    {"suspend dormant",              Start::Dormant,           Op::Suspend,     -413, State::Dormant},
    {"suspend ready",                Start::Ready,             Op::Suspend,     0,    State::Suspended},
    {"suspend waiting",              Start::OnSema,            Op::Suspend,     0,    State::WaitingSuspended},
    {"suspend suspended",            Start::Suspended,         Op::Suspend,     0,    State::Suspended},
    {"resume suspended",             Start::Suspended,         Op::Resume,      0,    State::Ready},
    {"resume suspended twice",       Start::SuspendedTwice,    Op::Resume,      0,    State::Suspended},
    {"resume waiting and suspended", Start::SleepingSuspended, Op::Resume,      0,    State::Waiting},
    {"resume ready",                 Start::Ready,             Op::Resume,      -415, State::Ready},
    {"wake sleeping",                Start::Sleeping,          Op::Wakeup,      0,    State::Ready},
    {"wake sleeping and suspended",  Start::SleepingSuspended, Op::Wakeup,      0,    State::Suspended},
    {"wake semaphore waiter",        Start::OnSema,            Op::Wakeup,      0,    State::Waiting},
    {"wake ready",                   Start::Ready,             Op::Wakeup,      0,    State::Ready},
    {"wake dormant",                 Start::Dormant,           Op::Wakeup,      -413, State::Dormant},
    {"release semaphore waiter",     Start::OnSema,            Op::ReleaseWait, 0,    State::Ready, -418},
    {"release sleeping suspended",   Start::SleepingSuspended, Op::ReleaseWait, 0,    State::Suspended, -418},
    {"release ready",                Start::Ready,             Op::ReleaseWait, -416, State::Ready},
    {"terminate ready",              Start::Ready,             Op::Terminate,   0,    State::Dormant},
    {"terminate semaphore waiter",   Start::OnSema,            Op::Terminate,   0,    State::Dormant},
    {"terminate suspended",          Start::Suspended,         Op::Terminate,   0,    State::Dormant},
    {"terminate dormant",            Start::Dormant,           Op::Terminate,   -413, State::Dormant},
    {"delete dormant",               Start::Dormant,           Op::Delete,      0,    std::nullopt},
    {"delete ready",                 Start::Ready,             Op::Delete,      -414, State::Ready},
    {"cancel wakeups of dormant",    Start::Dormant,           Op::CancelWakeup, 0,   State::Dormant},
};
// clang-format on

class KernelThreadsTest : public KernelTest {
public:
    static constexpr uint32_t kPriority = 20;
    // Set by prepare() and read again after the operation, to see whether the thread has left the
    // waiter list.
    int32_t sema = 0;

    // Brings a new thread into the wanted state and answers its id. The semaphore is created for
    // every state, because the table test looks at its waiter list even when the thread never
    // waited on it.
    int32_t prepare(Start start) {
        sema = scheduler().createSema(0, 1, 0, 0);
        if (start == Start::Dormant) return dormantThread(kPriority);
        const int32_t id = readyThread(kPriority);
        switch (start) {
            case Start::Sleeping: parkSleeping(id); break;
            case Start::OnSema: parkOnSema(id, sema); break;
            case Start::Suspended: scheduler().suspendThread(id, false); break;
            case Start::SuspendedTwice:
                scheduler().suspendThread(id, false);
                scheduler().suspendThread(id, false);
                break;
            case Start::SleepingSuspended:
                // Parking comes first: park() accepts only a ready thread and would throw on a
                // suspended one.
                parkSleeping(id);
                scheduler().suspendThread(id, false);
                break;
            // Ready needs no further step, and Dormant has already returned above.
            default: break;
        }
        return id;
    }

    // Calls the operation under test with fixed arguments. The stack address that terminate and
    // delete hand out is dropped here; a separate test looks at it.
    int32_t apply(Op op, int32_t id) {
        uint32_t stack = 0;
        switch (op) {
            case Op::Start: return scheduler().startThread(id, 0, ctx(), false);
            case Op::Suspend: return scheduler().suspendThread(id, false);
            case Op::Resume: return scheduler().resumeThread(id, false);
            case Op::Wakeup: return scheduler().wakeupThread(id, false);
            case Op::ReleaseWait: return scheduler().releaseWaitThread(id, false);
            case Op::Terminate: return scheduler().terminateThread(id, stack);
            case Op::Delete: return scheduler().deleteThread(id, stack);
            case Op::CancelWakeup: return scheduler().cancelWakeupThread(id);
        }
        // No row expects 1, so an operation without a case would show up as a failed result.
        return 1;
    }

    // Whether the thread is in its ready level exactly when it is ready.
    bool queuedAsItsStateSays(int32_t id) {
        // Only the level of the current priority is searched, since a ready thread has to be
        // queued there. The comparison works both ways: a ready thread that is missing and a
        // suspended one still queued both give false.
        const EeThread& t = thread(id);
        const auto& level = scheduler().readyLevels().level(t.currentPriority);
        const bool queued = std::find(level.begin(), level.end(), id) != level.end();
        return queued == (t.state == State::Ready);
    }
};

// begin() is called again for each row, so a row does not build on the thread that the row before
// it left behind. The row's name goes into the trace, so a failure says which case it came from.
TEST_F(KernelThreadsTest, EachOperationFromEachStateAnswersAndMovesAsTheTableSays) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        begin();
        const int32_t id = prepare(row.start);
        EXPECT_EQ(apply(row.op, id), row.result);
        EeThread* after = scheduler().findThread(id);
        // A deleted thread leaves nothing more to look at, so the row ends here.
        if (!row.after) {
            EXPECT_EQ(after, nullptr);
            continue;
        }
        // Stops the whole test, not just this row, because the checks below read through the
        // pointer.
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->state, *row.after);
        EXPECT_TRUE(queuedAsItsStateSays(id));
        if (row.v0 != 0) {
            EXPECT_EQ(v0Of(id), row.v0);
        }
        // A thread that no longer waits must have left nothing behind. After "terminate semaphore
        // waiter", for example, an id still in the list could be picked by a later signal although
        // the thread is dormant.
        if (!isWaitingState(after->state)) {
            EXPECT_EQ(after->wait.kind, EeWaitKind::None);
            EXPECT_TRUE(scheduler().findSema(sema)->waiters.empty());
        }
    }
}

// Two codes are told apart: -407 for an id that no thread has, and -406 for 0 or the current
// thread where the operation does not accept them.
TEST_F(KernelThreadsTest, BadIdsAreRefusedWithTheirCodes) {
    begin();
    // Both out values start at 7, so finding 0 afterwards proves that the refused calls cleared
    // them rather than leaving them alone.
    uint32_t stack = 7;
    uint32_t previous = 7;
    EXPECT_EQ(scheduler().startThread(99, 0, ctx(), false), -407);
    EXPECT_EQ(scheduler().suspendThread(99, false), -407);
    EXPECT_EQ(scheduler().resumeThread(0, false), -406);
    EXPECT_EQ(scheduler().resumeThread(99, false), -407);
    EXPECT_EQ(scheduler().wakeupThread(0, false), -406);
    EXPECT_EQ(scheduler().wakeupThread(1, false), -406);  // the current thread
    EXPECT_EQ(scheduler().wakeupThread(99, false), -407);
    EXPECT_EQ(scheduler().releaseWaitThread(0, false), -406);
    EXPECT_EQ(scheduler().releaseWaitThread(99, false), -407);
    EXPECT_EQ(scheduler().terminateThread(0, stack), -406);
    EXPECT_EQ(scheduler().terminateThread(1, stack), -406);
    EXPECT_EQ(scheduler().terminateThread(99, stack), -407);
    EXPECT_EQ(scheduler().deleteThread(1, stack), -406);
    EXPECT_EQ(scheduler().deleteThread(99, stack), -407);
    EXPECT_EQ(stack, 0u);
    EXPECT_EQ(scheduler().cancelWakeupThread(99), -407);
    EXPECT_EQ(scheduler().changeThreadPriority(99, 10, false, previous), -407);
    EXPECT_EQ(previous, 0u);
    // Thread 0 means the caller here, so the id is valid and it is the priority that is refused,
    // on either side of the range.
    EXPECT_EQ(scheduler().changeThreadPriority(0, 0, false, previous), -403);
    EXPECT_EQ(scheduler().changeThreadPriority(0, 128, false, previous), -403);
    EXPECT_EQ(scheduler().rotateThreadReadyQueue(128, false), -403);
    // The lower bound is tested with -1 and not 0, because 0 is accepted here and stands for the
    // caller's own level.
    EXPECT_EQ(scheduler().rotateThreadReadyQueue(-1, false), -403);
}

// Ids 2 to 255 together with thread 1 make 255 threads, after which creation answers -1.
TEST_F(KernelThreadsTest, IdsRunFromTwoTo255ThenWrapSkippingIdsInUse) {
    begin();
    EeThreadParam param;
    param.priority = 0;
    // A refused priority uses up no id: after two failed calls the first thread created still gets
    // 2.
    EXPECT_EQ(scheduler().createThread(param), -403);
    param.priority = 128;
    EXPECT_EQ(scheduler().createThread(param), -403);

    param.priority = 1;
    for (int32_t expected = 2; expected <= 255; ++expected) ASSERT_EQ(scheduler().createThread(param), expected);
    EXPECT_EQ(scheduler().createThread(param), -1);  // 255 threads exist

    uint32_t stack = 0;
    // Thread 7 is freed before 3, yet 3 is given out first. The search goes upward through the ids
    // and does not follow the order in which they were freed.
    ASSERT_EQ(scheduler().deleteThread(7, stack), 0);
    ASSERT_EQ(scheduler().deleteThread(3, stack), 0);
    EXPECT_EQ(scheduler().createThread(param), 3);  // 2 is in use, 3 is free again
    EXPECT_EQ(scheduler().createThread(param), 7);
    EXPECT_EQ(scheduler().createThread(param), -1);
}

// Starting a thread must not let values from an earlier run through: registers are cleared, then
// pc, a0, sp and gp are filled in.
TEST_F(KernelThreadsTest, StartGivesAFreshContextAtTheEntryWithTheStackTopAndTheCallersGp) {
    begin();
    EeThreadParam param;
    param.entry = 0x123450;
    param.stack = 0x100000;
    param.stackSize = 0x1001;
    param.priority = 30;
    const int32_t id = scheduler().createThread(param);
    EeThread& t = thread(id);
    t.context.gpr[kRegS0].u64[0] = 0xDEAD;  // left from an earlier run
    // The parameters give no gp of their own here, so the caller's 0x7000 is taken. The second
    // thread asks for 0x9000 and gets that instead.
    ctx().setReg32(kRegGp, 0x7000);
    ctx().setReg32(kRegSp, 0x1FF000);

    // The argument has its top bit set to make the sign extension visible: a0 becomes
    // 0xFFFFFFFF80000001, while the thread record keeps the plain 32-bit value.
    ASSERT_EQ(scheduler().startThread(id, 0x80000001, ctx(), false), 0);
    EXPECT_EQ(t.context.pc, 0x123450u);
    EXPECT_EQ(t.context.gpr[kRegA0].u64[0], 0xFFFFFFFF80000001ull);
    EXPECT_EQ(t.argument, 0x80000001u);
    EXPECT_EQ(t.context.u32(kRegSp), 0x101000u);  // (0x100000 + 0x1001) rounded down to 16
    EXPECT_EQ(t.context.u32(kRegGp), 0x7000u);
    // With ra at 0, an entry function that returns goes to pc 0, which ends the thread.
    EXPECT_EQ(t.context.u64(kRegRa), 0u);
    EXPECT_EQ(t.context.u64(kRegS0), 0u);
    // Register vf0 always reads as (0, 0, 0, 1) on the vector unit, so a context that was merely
    // zeroed would be wrong.
    EXPECT_EQ(t.context.vf[0].f32[3], 1.0f);
    EXPECT_EQ(t.context.cop0[kCop0Status], 0x10001u);

    // Without a stack of its own the thread starts on the caller's sp.
    param.stack = 0;
    param.gp = 0x9000;
    // The stack size is still 0x1001 from above; with a stack address of 0 it plays no part.
    const int32_t other = scheduler().createThread(param);
    ASSERT_EQ(scheduler().startThread(other, 0, ctx(), false), 0);
    EXPECT_EQ(thread(other).context.u32(kRegSp), 0x1FF000u);
    EXPECT_EQ(thread(other).context.u32(kRegGp), 0x9000u);
}

// Lower numbers run first. The caller is at 40 and the new thread is moved from 50 to 10 while
// still dormant, so a start that went back to the initial 50 would mark no switch.
TEST_F(KernelThreadsTest, StartingAHigherPriorityThreadMarksASwitchAndTheCurrentPriorityIsKept) {
    begin();
    uint32_t previous = 0;
    ASSERT_EQ(scheduler().changeThreadPriority(0, 40, false, previous), 0);
    const int32_t id = dormantThread(50);
    ASSERT_EQ(scheduler().changeThreadPriority(id, 10, false, previous), 0);
    EXPECT_EQ(previous, 50u);
    ASSERT_EQ(scheduler().startThread(id, 0, ctx(), false), 0);
    EXPECT_EQ(thread(id).currentPriority, 10u);  // not reset to the initial 50
    EXPECT_EQ(thread(id).initialPriority, 50u);
    EXPECT_TRUE(scheduler().isSwitchPending());
    // startThread only marks the switch; this call carries it out by throwing, which unwinds the
    // caller's code back to the dispatcher.
    EXPECT_THROW(scheduler().rescheduleIfNeeded(false), EeDispatcherTransfer);
    // 0 means that no thread is current.
    EXPECT_EQ(scheduler().currentThreadId(), 0);
    EXPECT_EQ(scheduler().readyLevels().level(40).front(), 1);  // the caller at the front of its level
}

// Each pending wake-up pays for one sleep. With a count of 2, the first two calls return at once
// and the third blocks.
TEST_F(KernelThreadsTest, SleepTakesPendingWakeupsAndBlocksWhenNoneIsLeft) {
    begin();
    EeThread& self = thread(1);
    self.wakeupCount = 2;  // two WakeupThread calls made while it ran
    // Seeds the upper half of v0, so a sleep that wrote only the lower half would be caught.
    self.context.gpr[kRegV0].u64[1] = 0x55;

    scheduler().sleepThread();
    EXPECT_EQ(self.context.gpr[kRegV0].u64[1], 0u);  // v0 cleared whole
    scheduler().sleepThread();
    EXPECT_EQ(self.wakeupCount, 0u);
    EXPECT_EQ(scheduler().currentThreadId(), 1);
    EXPECT_THROW(scheduler().sleepThread(), EeDispatcherTransfer);
    EXPECT_EQ(self.state, State::Waiting);
    EXPECT_EQ(self.wait.kind, EeWaitKind::Sleep);

    // The 99 stands in v0 while the thread waits; the wake-up has to replace it with 0, the result
    // the thread sees when it goes on.
    self.context.setReg32(kRegV0, 99);
    ASSERT_EQ(scheduler().wakeupThread(1, false), 0);  // no longer the current thread
    EXPECT_EQ(self.state, State::Ready);
    EXPECT_EQ(v0Of(1), 0);
}

// Wake-ups for a thread that is not sleeping add up, so two calls leave a count of 2. Reading the
// count also resets it, which is why the second call answers 0.
TEST_F(KernelThreadsTest, CancelWakeupAnswersThePendingCountAndClearsIt) {
    begin();
    const int32_t id = readyThread(10);
    ASSERT_EQ(scheduler().wakeupThread(id, false), 0);
    ASSERT_EQ(scheduler().wakeupThread(id, false), 0);
    EXPECT_EQ(scheduler().cancelWakeupThread(id), 2);
    EXPECT_EQ(scheduler().cancelWakeupThread(id), 0);
}

// Going from 10 to 30 drops the caller below the ready thread at 20 and marks a switch. Going to
// 20 only makes them equal, and an equal priority does not take the processor away.
TEST_F(KernelThreadsTest, ChangingTheRunningThreadsPriorityMarksASwitchOnlyBelowAReadyThread) {
    struct Case {
        uint32_t to;
        bool switches;
    };
    for (const Case c : {Case{30, true}, Case{20, false}}) {
        SCOPED_TRACE(c.to);
        begin();
        uint32_t previous = 0;
        // Raising the caller to 10 first keeps the start of the thread at 20 from marking a switch
        // itself; the assertion below makes sure of that before the change under test.
        ASSERT_EQ(scheduler().changeThreadPriority(0, 10, false, previous), 0);
        readyThread(20);
        ASSERT_FALSE(scheduler().isSwitchPending());
        ASSERT_EQ(scheduler().changeThreadPriority(0, static_cast<int32_t>(c.to), false, previous), 0);
        EXPECT_EQ(previous, 10u);
        EXPECT_EQ(scheduler().isSwitchPending(), c.switches);
    }
}

// Thread b moves from level 40 to 20 and queues behind a, which was there first. Moving it on to 5
// puts it above the caller at 10, and only then is a switch marked.
TEST_F(KernelThreadsTest, ChangingAReadyThreadsPriorityMovesItToTheBackOfItsNewLevel) {
    begin();
    uint32_t previous = 0;
    ASSERT_EQ(scheduler().changeThreadPriority(0, 10, false, previous), 0);
    const int32_t a = readyThread(20);
    const int32_t b = readyThread(40);
    ASSERT_EQ(scheduler().changeThreadPriority(b, 20, false, previous), 0);
    EXPECT_EQ(scheduler().readyLevels().level(20), (std::deque<int32_t>{a, b}));
    EXPECT_TRUE(scheduler().readyLevels().level(40).empty());
    EXPECT_FALSE(scheduler().isSwitchPending());  // still below the caller's 10
    ASSERT_EQ(scheduler().changeThreadPriority(b, 5, false, previous), 0);
    EXPECT_TRUE(scheduler().isSwitchPending());
}

// The caller is taken off the processor as soon as it rotates its own level, before any
// reschedule, so it can already be seen at the back: a, b, 1.
TEST_F(KernelThreadsTest, RotatingTheRunningThreadsLevelPutsItBehindTheOthers) {
    begin();
    uint32_t previous = 0;
    ASSERT_EQ(scheduler().changeThreadPriority(0, 10, false, previous), 0);
    const int32_t a = readyThread(10);
    const int32_t b = readyThread(10);
    ASSERT_EQ(scheduler().rotateThreadReadyQueue(0, false), 0);
    EXPECT_EQ(scheduler().currentThreadId(), 0);
    EXPECT_EQ(scheduler().readyLevels().level(10), (std::deque<int32_t>{a, b, 1}));
    EXPECT_THROW(scheduler().rescheduleIfNeeded(false), EeDispatcherTransfer);

    // A level the caller is not on: its front goes to the back.
    begin();
    // Thread 1 is not on level 50, so rotating there only turns c, d into d, c and leaves the
    // processor with its owner.
    const int32_t c = readyThread(50);
    const int32_t d = readyThread(50);
    ASSERT_EQ(scheduler().rotateThreadReadyQueue(50, false), 0);
    EXPECT_EQ(scheduler().readyLevels().level(50), (std::deque<int32_t>{d, c}));
    EXPECT_EQ(scheduler().currentThreadId(), 1);
}

// The interrupt-context form cannot give up the processor at once: the
// caller stays current and goes to the back of its level when the generated
// code returns to the dispatch loop.
TEST_F(KernelThreadsTest, RotatingFromInterruptContextKeepsTheCallerCurrentUntilItReturns) {
    begin();
    uint32_t previous = 0;
    ASSERT_EQ(scheduler().changeThreadPriority(0, 10, false, previous), 0);
    const int32_t a = readyThread(10);
    ASSERT_EQ(scheduler().rotateThreadReadyQueue(10, true), 0);
    EXPECT_EQ(scheduler().currentThreadId(), 1);
    EXPECT_TRUE(scheduler().isSwitchPending());
    // A single cycle is enough to get true, because the answer reflects the pending switch and not
    // only the cycles used.
    EXPECT_TRUE(scheduler().consumeCycles(1));  // the generated code returns to run()
    scheduler().rescheduleIfNeeded(true);       // and no switch happens inside the call
    EXPECT_EQ(scheduler().currentThreadId(), 1);
    // Thread 1 is still current and so not queued yet; finding it here as well would mean it was
    // both running and ready.
    EXPECT_EQ(scheduler().readyLevels().level(10), (std::deque<int32_t>{a}));
}

// The state changes within suspendThread itself, and the reschedule then only leaves the caller's
// code. Unlike a caller displaced by a higher priority, this one must not be put back on its ready
// level.
TEST_F(KernelThreadsTest, SuspendingTheRunningThreadTakesItOffTheProcessor) {
    begin();
    ASSERT_EQ(scheduler().suspendThread(0, false), 0);
    EXPECT_EQ(scheduler().currentThreadId(), 0);
    EXPECT_EQ(thread(1).state, State::Suspended);
    EXPECT_TRUE(scheduler().isSwitchPending());
    EXPECT_THROW(scheduler().rescheduleIfNeeded(false), EeDispatcherTransfer);
    EXPECT_EQ(thread(1).state, State::Suspended);  // not made ready by the switch
}

// exitDeleteThread does not return to its caller, so the call ends in the transfer exception even
// though thread 1 is kept.
TEST_F(KernelThreadsTest, ThreadOneIsNeverErasedAndExitDeleteLeavesItDormant) {
    begin();
    EXPECT_THROW(scheduler().exitDeleteThread(true), EeDispatcherTransfer);
    ASSERT_NE(scheduler().findThread(1), nullptr);
    EXPECT_EQ(thread(1).state, State::Dormant);
    EXPECT_EQ(scheduler().currentThreadId(), 0);
}

constexpr uint32_t kExitDeletePc = 0x100400;

// The note has to come first: exitDeleteThread leaves by an exception, so nothing after it would
// run. For the same reason no pc is set.
void exitDelete(uint8_t*, R5900Context*, PS2Runtime* runtime) {
    SchedulerTest::world().note("exiting " + std::to_string(runtime->scheduler().currentThreadId()));
    runtime->scheduler().exitDeleteThread(true);
}

TEST_F(KernelThreadsTest, ExitDeleteOfACreatedThreadErasesItAndFreesTheStackItOwned) {
    guest.registerFunction(kExitDeletePc, exitDelete);
    begin();
    // The block is taken from the guest heap and tied to the thread by hand, because the thread
    // was created without a stack. ownsStack is what entitles the exit to free it.
    const uint32_t stack = runtime().guestMalloc(0x400, 16);
    ASSERT_NE(stack, 0u);
    const int32_t id = dormantThread(10, kExitDeletePc);
    thread(id).stack = stack;
    thread(id).ownsStack = true;
    ASSERT_EQ(scheduler().startThread(id, 0, ctx(), false), 0);
    run();  // thread 1 ends at pc 0, then the thread exits

    // The id was written down by the handler, since the thread itself can no longer be asked.
    EXPECT_EQ(log, (std::vector<std::string>{"exiting " + std::to_string(id)}));
    EXPECT_EQ(scheduler().findThread(id), nullptr);
    // Asking for the same size and alignment again returns the same address only if the block is
    // free once more.
    EXPECT_EQ(runtime().guestMalloc(0x400, 16), stack);  // the stack went back to the heap
}

// terminateThread passes the stack address out to its caller. Clearing the address and the
// ownership flag on the thread keeps the same block from being handed back a second time.
TEST_F(KernelThreadsTest, TerminatingAThreadThatOwnsItsStackHandsTheStackBack) {
    begin();
    const int32_t id = readyThread(10);
    // An arbitrary address will do, since the test compares it and does not use the memory behind
    // it.
    thread(id).stack = 0x300000;
    thread(id).ownsStack = true;
    uint32_t stack = 0;
    ASSERT_EQ(scheduler().terminateThread(id, stack), 0);
    EXPECT_EQ(stack, 0x300000u);
    EXPECT_EQ(thread(id).stack, 0u);  // a later StartThread takes a new one
    EXPECT_FALSE(thread(id).ownsStack);
    EXPECT_EQ(thread(id).state, State::Dormant);
}

// The call takes no thread id and writes to the current thread, so begin() must have made thread 1
// current first.
TEST_F(KernelThreadsTest, SetupThreadRecordsTheStackOnTheCurrentThread) {
    begin();
    scheduler().setupThread(0x1F00000, 0x10000, 0x88000);
    EXPECT_EQ(thread(1).stack, 0x1F00000u);
    EXPECT_EQ(thread(1).stackSize, 0x10000u);
    EXPECT_EQ(thread(1).gp, 0x88000u);
}

}  // namespace
}  // namespace vektest
