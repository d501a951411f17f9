// Guest invocations: where a queued invocation starts (on the current thread
// under no frame, after an alarm frame, on top of an MPEG frame, or on an
// invocation thread), nested invocations with their completions and stacks,
// and the invocation-stack area running out.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/kernel/scheduler_fixture.h"

namespace vektest {
namespace {

// Drives the scheduler with small C++ functions registered as guest code at these addresses and
// compares the log they leave. A function chooses what its thread or frame runs next through
// ctx->pc, where 0 ends it. Guest functions take no test arguments, so results travel through the
// log and times of the fixture reached by world(), and one setting through gFrameKind. Functions
// are registered and threads added before run(), which goes on until a guest function calls
// requestStop(). Two of the stack tests call acquireInvocationStack() directly instead, without
// run().
constexpr uint32_t kThreadPc = 0x100300;
constexpr uint32_t kThreadAfterPc = 0x100310;
constexpr uint32_t kIrqPc = 0x100320;
constexpr uint32_t kFramePc = 0x100330;
constexpr uint32_t kFrameTailPc = 0x100340;
constexpr uint32_t kCallbackPc = 0x100350;
constexpr uint32_t kExitHandlerPc = 0x100360;
constexpr uint32_t kNoCodePc = 0x100370;
constexpr uint32_t kEndPc = 0x100380;

// The frame count includes the caller's own frame: a handler running directly on a thread reports
// 1. With no current thread the count is 0.
std::string where(EeScheduler& s) {
    const EeThread* thread = s.currentThread();
    return "on " + std::to_string(s.currentThreadId()) + " frames " +
           std::to_string(thread != nullptr ? thread->frames.size() : 0);
}

GuestInvocationKind gFrameKind = GuestInvocationKind::AlarmHandler;

// Thread 5's own code: enters the frame under test (nested for an MPEG
// callback, queued otherwise), or with no frame kind raises the interrupt
// itself.
void threadEntersFrame(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler& s = runtime->scheduler();
    SchedulerTest::world().note("thread " + where(s));
    // Moved on before anything is queued or nested, because the thread resumes from ctx->pc once
    // the frames above it end. Left at kThreadPc, it would enter the frame again instead of
    // reaching threadGoesOn.
    ctx->pc = kThreadAfterPc;
    if (gFrameKind == GuestInvocationKind::InterruptHandler) {
        s.queueInvocation(GuestInvocation::call(GuestInvocationKind::InterruptHandler, kIrqPc, 0, 1));
    } else {
        GuestInvocation frame = GuestInvocation::call(gFrameKind, kFramePc, 0);
        // Gets the registers of the ended frame and of the code below it. Copying v0 across is
        // what makes the 77 from frameTail show up in threadGoesOn.
        frame.completion = [](const R5900Context& finished, R5900Context& caller) {
            SchedulerTest::world().note("completion");
            caller.gpr[kRegV0] = finished.gpr[kRegV0];
        };
        // Relies on invokeNested not coming back here: the next line would otherwise queue a frame
        // that has already been moved from.
        if (gFrameKind == GuestInvocationKind::MpegCallback) s.invokeNested(std::move(frame));
        s.queueInvocation(std::move(frame));
    }
    // Charges 10 cycles at a time until the scheduler asks for the turn back; returning then lets
    // it dispatch what was queued.
    while (!s.consumeCycles(10)) {
    }
}

// The frame: raises an interrupt while it runs, then goes on in its tail.
void frameRaisesInterrupt(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler& s = runtime->scheduler();
    SchedulerTest::world().note("frame " + where(s));
    // The frame resumes in its own tail, so the log shows whether the interrupt ran between the
    // two halves of the frame or after it.
    ctx->pc = kFrameTailPc;
    s.queueInvocation(GuestInvocation::call(GuestInvocationKind::InterruptHandler, kIrqPc, 0, 1));
    while (!s.consumeCycles(10)) {
    }
}

void frameTail(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest::world().note("frame tail " + where(runtime->scheduler()));
    ctx->setReg32(kRegV0, 77);
    ctx->pc = 0;
}

void interruptHandler(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest::world().note("irq " + where(runtime->scheduler()));
    ctx->pc = 0;
}

void threadGoesOn(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    // v0 is what a completion left in the thread's registers, or 0 where none wrote it: the 77, 3
    // and -1 expected below each point to their own completion.
    SchedulerTest::world().note("thread goes on " + where(runtime->scheduler()) + " v0 " +
                                std::to_string(ctx->s32(kRegV0)));
    runtime->scheduler().requestStop();
}

class GuestInvocationTest : public SchedulerTest {
protected:
    void runThreadFive(GuestInvocationKind frameKind) {
        gFrameKind = frameKind;
        guest.registerFunction(kThreadPc, threadEntersFrame);
        guest.registerFunction(kThreadAfterPc, threadGoesOn);
        guest.registerFunction(kFramePc, frameRaisesInterrupt);
        guest.registerFunction(kFrameTailPc, frameTail);
        guest.registerFunction(kIrqPc, interruptHandler);
        start();
        addThread(5, 10, kThreadPc);
        run();
    }
};

TEST_F(GuestInvocationTest, AnInterruptUnderNoFrameRunsOnTopOfTheThreadAtItsNextDispatch) {
    runThreadFive(GuestInvocationKind::InterruptHandler);
    EXPECT_EQ(log, (std::vector<std::string>{"thread on 5 frames 0", "irq on 5 frames 1",
                                             "thread goes on on 5 frames 0 v0 0"}));
}

TEST_F(GuestInvocationTest, AnInterruptRaisedUnderAnAlarmFrameWaitsUntilTheAlarmHandlerReturns) {
    runThreadFive(GuestInvocationKind::AlarmHandler);
    // The interrupt also reports 1 frame, not 2: the alarm frame was gone and its completion had
    // run before the handler was placed on the thread.
    EXPECT_EQ(log, (std::vector<std::string>{"thread on 5 frames 0", "frame on 5 frames 1", "frame tail on 5 frames 1",
                                             "completion", "irq on 5 frames 1", "thread goes on on 5 frames 0 v0 77"}));
}

TEST_F(GuestInvocationTest, AnInterruptRaisedUnderAnMpegFrameRunsOnTopOfIt) {
    runThreadFive(GuestInvocationKind::MpegCallback);
    // Here the interrupt reports 2 frames and comes before the tail: the MPEG frame stays below
    // it, half done, and completes after the handler has returned.
    EXPECT_EQ(log, (std::vector<std::string>{"thread on 5 frames 0", "frame on 5 frames 1", "irq on 5 frames 2",
                                             "frame tail on 5 frames 1", "completion",
                                             "thread goes on on 5 frames 0 v0 77"}));
}

void vsyncCallback(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    w.note("callback " + where(runtime->scheduler()) + " a0 " + std::to_string(ctx->s32(kRegA0)) + " gp " +
           std::to_string(ctx->u32(kRegGp)) + (ctx->u32(kRegSp) != 0 ? " with stack" : " without stack"));
    if (w.log.size() == 2) runtime->scheduler().requestStop();
    ctx->pc = 0;
}

TEST_F(GuestInvocationTest, WithEveryThreadWaitingTheVsyncCallbackRunsOnAReusedInvocationThread) {
    guest.registerFunction(kCallbackPc, vsyncCallback);
    start();
    // 0x5000 is passed on as the callback's gp, logged in decimal as 20480.
    EXPECT_EQ(scheduler().setVSyncCallback(kCallbackPc, 0x5000), 0u);
    run();

    EXPECT_EQ(log, (std::vector<std::string>{"callback on -1 frames 1 a0 1 gp 20480 with stack",
                                             "callback on -1 frames 1 a0 2 gp 20480 with stack"}));
    // The first call left -1 dormant, so the second took it again.
    EXPECT_NE(scheduler().findThread(-1), nullptr);
    // A thread -2 would mean the second vblank had made another invocation thread instead of
    // taking the dormant one.
    EXPECT_EQ(scheduler().findThread(-2), nullptr);
}

// Runs three exit handlers nested at once; C's completion ends the thread's turn.
void threadRunsExitHandlers(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler& s = runtime->scheduler();
    ctx->pc = kThreadAfterPc;
    std::vector<GuestInvocation> handlers;
    for (uint32_t name : {'A', 'B', 'C'}) {
        handlers.push_back(GuestInvocation::call(GuestInvocationKind::ThreadExitHandler, kExitHandlerPc, 0, name));
    }
    // Attached to C alone. C runs last, so v0 becomes 3 only once A and B have ended too.
    handlers.back().completion = [](const R5900Context&, R5900Context& caller) { caller.setReg32(kRegV0, 3); };
    s.invokeNestedMany(std::move(handlers));
}

void exitHandler(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    w.note(std::string(1, static_cast<char>(ctx->u32(kRegA0))) + " " + where(runtime->scheduler()));
    w.times.push_back(ctx->u32(kRegSp));
    ctx->pc = 0;
}

// Each stack takes 0x4000 bytes and its pointer starts 0x10 below its top: C gets 0x1FFFFF0, B
// 0x1FFBFF0 and A 0x1FF7FF0. The handlers record them in the order they run, so the list rises.
TEST_F(GuestInvocationTest, NestedInvocationsRunFirstToLastWithTheLastOnTheShallowestStack) {
    guest.registerFunction(kThreadPc, threadRunsExitHandlers);
    guest.registerFunction(kExitHandlerPc, exitHandler);
    guest.registerFunction(kThreadAfterPc, threadGoesOn);
    start();
    addThread(2, 10, kThreadPc);
    run();

    // The counts fall 3, 2, 1 because all three frames are on the thread before A starts, with A
    // on top and C at the bottom.
    EXPECT_EQ(log, (std::vector<std::string>{"A on 2 frames 3", "B on 2 frames 2", "C on 2 frames 1",
                                             "thread goes on on 2 frames 0 v0 3"}));
    // Stacks are carved from the top of the area in the order asked: C (depth 0), B, A.
    EXPECT_EQ(times, (std::vector<int64_t>{0x1FF7FF0, 0x1FFBFF0, 0x1FFFFF0}));
}

// A frame whose pc has no guest code ends at once, with its completion and without a report.
void threadCallsMissingFrame(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->pc = kThreadAfterPc;
    // No function is registered at kNoCodePc, so the frame can be entered but has nothing to run.
    GuestInvocation frame = GuestInvocation::call(GuestInvocationKind::SifRpcFunction, kNoCodePc, 0);
    frame.completion = [](const R5900Context&, R5900Context& caller) {
        SchedulerTest::world().note("completion");
        caller.setReg32(kRegV0, -1);
    };
    runtime->scheduler().invokeNested(std::move(frame));
}

TEST_F(GuestInvocationTest, AFrameWithoutGuestCodeEndsWithItsCompletionAndNoReport) {
    guest.registerFunction(kThreadPc, threadCallsMissingFrame);
    guest.registerFunction(kThreadAfterPc, threadGoesOn);
    start();
    addThread(2, 10, kThreadPc);
    run();

    EXPECT_EQ(log, (std::vector<std::string>{"completion", "thread goes on on 2 frames 0 v0 -1"}));
    // Checked besides the log, because the frame could end correctly and still have been reported
    // as a branch to missing code.
    EXPECT_FALSE(guest.runtime().missingBranchReported.load());
}

void checkActiveOverride(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler& s = runtime->scheduler();
    // Asks from inside the override frame. The first query alone matches both kind and tag; the
    // second has the right kind with another tag, the third the right tag with another kind.
    SchedulerTest::world().note(
        std::string(s.hasActiveInvocation(GuestInvocationKind::SyscallOverride, 0x3C) ? "inside 0x3c" : "-") +
        (s.hasActiveInvocation(GuestInvocationKind::SyscallOverride, 0x3D) ? " inside 0x3d" : "") +
        (s.hasActiveInvocation(GuestInvocationKind::SifRpcFunction, 0x3C) ? " inside an RPC" : ""));
    ctx->pc = 0;
}

void threadEntersOverride(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->pc = kThreadAfterPc;
    GuestInvocation frame = GuestInvocation::call(GuestInvocationKind::SyscallOverride, kFramePc, 0);
    frame.tag = 0x3C;
    runtime->scheduler().invokeNested(std::move(frame));
}

TEST_F(GuestInvocationTest, AnActiveInvocationIsFoundByKindAndTag) {
    guest.registerFunction(kThreadPc, threadEntersOverride);
    guest.registerFunction(kFramePc, checkActiveOverride);
    guest.registerFunction(kThreadAfterPc, threadGoesOn);
    start();
    addThread(2, 10, kThreadPc);
    run();

    EXPECT_EQ(log, (std::vector<std::string>{"inside 0x3c", "thread goes on on 2 frames 0 v0 0"}));
}

TEST_F(GuestInvocationTest, TheThirtyFirstStackInUseExhaustsTheArea) {
    // 0xF8000 - 0x80000 is 0x78000, or 30 times 0x4000. The first stack is the highest, with its
    // pointer at 0xF8000 - 0x10.
    guest.runtime().setInvocationStackArea(0x80000, 0xF8000);  // room for thirty 16 KB stacks
    start();
    EeScheduler& s = scheduler();
    // A stack belongs to a thread and a depth, and run() is not used here, so a current thread has
    // to be provided first.
    s.ensureCurrentThread(guest.ctx(), guest.rdram());
    EeThread& main = *s.currentThread();
    for (int depth = 0; depth < 30; ++depth) {
        const uint32_t sp = s.acquireInvocationStack();
        if (depth == 0) {
            EXPECT_EQ(sp, 0xF7FF0u);
        }
        EXPECT_EQ(s.acquireInvocationStack(), sp);  // the same (thread, depth) keeps its stack
        GuestInvocation frame = GuestInvocation::call(GuestInvocationKind::IpuCallback, kEndPc, 0);
        frame.context.setReg32(kRegSp, static_cast<int32_t>(sp));
        // The depth is the number of frames on the thread, so pushing one makes the next round ask
        // for a new stack and keeps this one in use.
        main.frames.push_back(std::move(frame));
    }
    try {
        s.acquireInvocationStack();
        FAIL() << "a 31st stack was handed out while thirty are in use";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "EE invocation stack space exhausted");
    }
}

TEST_F(GuestInvocationTest, AStackIsRequestedOnlyWithACurrentThread) {
    start();
    EXPECT_THROW(scheduler().acquireInvocationStack(), std::logic_error);
}

// Each thread takes one interrupt on itself, then ends.
void takeOneInterrupt(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler& s = runtime->scheduler();
    ctx->pc = kEndPc;
    s.queueInvocation(GuestInvocation::call(GuestInvocationKind::InterruptHandler, kIrqPc, 0, 1));
    while (!s.consumeCycles(10)) {
    }
}

void recordInterruptStack(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    // The interrupt is the first frame on its thread, so each thread asks for a stack of its own
    // at depth 0.
    SchedulerTest::world().times.push_back(ctx->u32(kRegSp));
    ctx->pc = 0;
}

void endLastThread(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    // Thread 32 is the last one added and the last to run, so its end stops the run; the earlier
    // threads simply end.
    if (runtime->scheduler().currentThreadId() == 32) runtime->scheduler().requestStop();
    ctx->pc = 0;
}

TEST_F(GuestInvocationTest, StacksOfEndedFramesServeNewThreadsOnceTheAreaIsUsedUp) {
    guest.registerFunction(kThreadPc, takeOneInterrupt);
    guest.registerFunction(kIrqPc, recordInterruptStack);
    guest.registerFunction(kEndPc, endLastThread);
    guest.runtime().setInvocationStackArea(0x80000, 0xF8000);
    const uint32_t reusedBefore = invocationStackCounters().reused.load();
    start();
    for (int32_t id = 2; id <= 32; ++id) addThread(id, 10, kThreadPc);  // 31 threads
    run();

    ASSERT_EQ(times.size(), 31u);
    EXPECT_EQ(times[0], 0xF7FF0);
    // 29 * 0x4000 is 0x74000, which gives 0x83FF0: the lowest stack, whose bottom is the start of
    // the area at 0x80000.
    EXPECT_EQ(times[29], 0xF7FF0 - 29 * 0x4000);
    EXPECT_EQ(times[30], 0xF7FF0);  // thread 2's stack: its frame has long ended
    // Just one reuse in 31 requests: ended frames leave stacks free early on, but these are taken
    // again only when no fresh space remains.
    EXPECT_EQ(invocationStackCounters().reused.load() - reusedBefore, 1u);
}

}  // namespace
}  // namespace vektest

namespace vektest {
namespace {

constexpr uint32_t kSuspendingThreadPc = 0x100400;
constexpr uint32_t kSuspendingThreadAfterPc = 0x100410;
constexpr uint32_t kSuspendingIrqPc = 0x100420;
constexpr uint32_t kOtherThreadPc = 0x100430;

void threadRaisesSuspendingInterrupt(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler& s = runtime->scheduler();
    SchedulerTest::world().note("thread " + where(s));
    // Points past the interrupt, so if the thread went on despite being suspended,
    // suspendedThreadGoesOn would run and leave its note.
    ctx->pc = kSuspendingThreadAfterPc;
    s.queueInvocation(GuestInvocation::call(GuestInvocationKind::InterruptHandler, kSuspendingIrqPc, 0, 1));
    while (!s.consumeCycles(10)) {
    }
}

void suspendedThreadGoesOn(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest::world().note("suspended thread ran " + where(runtime->scheduler()));
    ctx->pc = 0;
    runtime->scheduler().requestStop();
}

// The handler suspends the thread it interrupted; its next kernel calls
// still see that thread as the current one.
void handlerSuspendsTheRunningThread(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler& s = runtime->scheduler();
    // Id 0 selects the current thread, which is thread 5 under the handler's frame.
    const int32_t result = s.suspendThread(0, false);
    SchedulerTest::world().note("irq suspend " + std::to_string(result) + " then " + where(s) + " state " +
                                std::to_string(static_cast<int>(s.currentThread() != nullptr
                                                                    ? s.currentThread()->state
                                                                    : EeThreadState::Dormant)));
    // Ending the handler is where the suspension takes hold: thread 5 is not resumed and the
    // scheduler turns to thread 6.
    ctx->pc = 0;
}

void otherThreadRuns(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest::world().note("other thread " + where(runtime->scheduler()));
    ctx->pc = 0;
    runtime->scheduler().requestStop();
}

TEST_F(GuestInvocationTest, SuspendingTheRunningThreadInAHandlerKeepsItCurrentUntilTheHandlerReturns) {
    guest.registerFunction(kSuspendingThreadPc, threadRaisesSuspendingInterrupt);
    guest.registerFunction(kSuspendingThreadAfterPc, suspendedThreadGoesOn);
    guest.registerFunction(kSuspendingIrqPc, handlerSuspendsTheRunningThread);
    guest.registerFunction(kOtherThreadPc, otherThreadRuns);
    start();
    addThread(5, 10, kSuspendingThreadPc);
    addThread(6, 20, kOtherThreadPc);
    run();
    const std::string suspended = std::to_string(static_cast<int>(EeThreadState::Suspended));
    EXPECT_EQ(log, (std::vector<std::string>{"thread on 5 frames 0",
                                             "irq suspend 0 then on 5 frames 1 state " + suspended,
                                             "other thread on 6 frames 0"}));
    EXPECT_EQ(scheduler().findThread(5)->state, EeThreadState::Suspended);
}

}  // namespace
}  // namespace vektest
