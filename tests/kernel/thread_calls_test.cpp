// The thread calls as the guest makes them: parameter and status blocks,
// stacks from the guest heap, exit handlers, and what the interrupt-context
// forms change.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/kernel_call_handlers.h"
#include "tests/kernel/kernel_object_fixture.h"

namespace vektest {
namespace {

constexpr uint32_t kBlock = 0x000C0000;
constexpr uint32_t kEntryPc = 0x100B00;
// No test registers a function here, so the address stands for guest code that does not exist.
constexpr uint32_t kNoCodePc = 0x100B10;
constexpr uint32_t kExitingPc = 0x100B20;
constexpr uint32_t kExitHandlerAPc = 0x100B30;
constexpr uint32_t kExitHandlerBPc = 0x100B40;

// The shortest guest function: it returns to ra at once.
void doNothing(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = ctx->u32(kRegRa); }

class ThreadCallsTest : public KernelTest {
public:
    // StartThread refuses an entry without code, so the usual entry gets a function up front.
    // CreateThread does not look at this, as StartThreadRefusals shows.
    ThreadCallsTest() { guest.registerFunction(kEntryPc, doNothing); }

    // Writes a thread parameter block at kBlock.
    void writeParams(uint32_t entry, uint32_t stack, int32_t stackSize, uint32_t priority, uint32_t gp = 0x4000) {
        // The words at +0 and +24 are not written. The last one written, at +32, ends at +36, so a
        // block needs at least 36 bytes in front of the end of memory.
        guest.write32(kBlock + 4, entry);
        guest.write32(kBlock + 8, stack);
        guest.write32(kBlock + 12, static_cast<uint32_t>(stackSize));
        guest.write32(kBlock + 16, gp);
        guest.write32(kBlock + 20, priority);
        // Attribute and option get different values, so storing one in place of the other would
        // fail the checks after creation.
        guest.write32(kBlock + 28, 0xA77);
        guest.write32(kBlock + 32, 0x0917);
    }
    // Counts by probing each id from 1 to 255, which lets a test show that a refused creation left
    // no thread behind.
    size_t threadCount() {
        size_t count = 0;
        for (int32_t id = 1; id <= 255; ++id) count += scheduler().findThread(id) != nullptr;
        return count;
    }
};

TEST_F(ThreadCallsTest, CreateThreadTakesTheBlockAndAStackOnlyWhenTheyFitTheirRegion) {
    struct Case {
        const char* name;
        uint32_t block;
        uint32_t stack;
        int32_t size;
        uint32_t priority;
        int32_t result;  // 0: a new id
    };
    // clang-format off
    const Case cases[] = {
        {"block at 0",               0,          0,          0x1000, 10,  -1},
        {"block past 32 MB",         0x01FFFFE0, 0,          0x1000, 10,  -1},
        {"block misaligned",         kBlock + 2, 0,          0x1000, 10,  -1},
        {"heap stack",               kBlock,     0,          0x1000, 10,  0},
        {"negative size",            kBlock,     0,          -16,    10,  -1},
        {"stack ends at 32 MB",      kBlock,     0x01FFF000, 0x1000, 10,  0},
        {"stack past 32 MB",         kBlock,     0x01FFF000, 0x1001, 10,  -1},
        {"stack in a mirror",        kBlock,     0x81FFF000, 0x1000, 10,  0},
        {"scratchpad stack",         kBlock,     0x70000000, 0x4000, 10,  0},
        {"stack past the scratchpad", kBlock,    0x70000000, 0x4001, 10,  -1},
        {"stack outside memory",     kBlock,     0x40000000, 0x10,   10,  -1},
        {"priority 0",               kBlock,     0,          0x1000, 0,   -403},
        {"priority 128",             kBlock,     0,          0x1000, 128, -403},
    };
    // clang-format on
    begin();
    // The limits are inclusive: 0x01FFF000 + 0x1000 is exactly 0x02000000, or 32 MB, and passes,
    // while one byte more is refused. In the same way 0x4000 fills the scratchpad and 0x4001 does
    // not fit. 0x81FFF000 is accepted as a mirror of 0x01FFF000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeParams(kEntryPc, c.stack, c.size, c.priority);
        // Copies the 32 bytes that fit between 0x01FFFFE0 and 32 MB. The fields there are then
        // valid, so the refusal comes from the block running past the end and not from its
        // contents.
        if (c.block == 0x01FFFFE0) guest.writeBytes(c.block, rdram() + kBlock, 32);
        const size_t before = threadCount();
        const int32_t result = call(&ps2_syscalls::CreateThread, c.block);
        if (c.result != 0) {
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(threadCount(), before);
            continue;
        }
        // Id 1 belongs to the running thread, so a new thread gets 2 or more. Fatal, because the
        // thread is looked up next.
        ASSERT_GE(result, 2);
        const EeThread& t = thread(result);
        EXPECT_EQ(t.state, EeThreadState::Dormant);
        EXPECT_EQ(t.entry, kEntryPc);
        // Stored as the guest gave it: a mirror address is not reduced, and 0 stays 0 until
        // StartThread takes a stack from the heap.
        EXPECT_EQ(t.stack, c.stack);
        EXPECT_EQ(t.stackSize, static_cast<uint32_t>(c.size));
        EXPECT_EQ(t.gp, 0x4000u);
        EXPECT_EQ(t.initialPriority, c.priority);
        EXPECT_EQ(t.attributes, 0xA77u);
        EXPECT_EQ(t.option, 0x917u);
    }
}

TEST_F(ThreadCallsTest, StartThreadGivesAThreadWithoutAStackOneFromTheHeapAndDeleteGivesItBack) {
    begin();
    writeParams(kEntryPc, 0, 0x1000, 10);
    const int32_t id = call(&ps2_syscalls::CreateThread, kBlock);
    ASSERT_EQ(call(&ps2_syscalls::StartThread, id, 5), 0);
    const uint32_t stack = thread(id).stack;
    EXPECT_NE(stack, 0u);
    EXPECT_EQ(stack % 16, 0u);
    EXPECT_TRUE(thread(id).ownsStack);
    // The stack pointer starts at the upper end, base plus size, since the stack grows downwards.
    EXPECT_EQ(thread(id).context.u32(kRegSp), stack + 0x1000);

    ASSERT_EQ(call(&ps2_syscalls::ReferThreadStatus, id, 0x2000), 0);
    // The word at +8 of the status block is the stack base, here the one from the heap and no
    // longer the 0 from creation.
    EXPECT_EQ(guest.read32(0x2008), stack);

    uint32_t ignored = 0;
    ASSERT_EQ(scheduler().terminateThread(id, ignored), 0);
    // The scheduler's own terminateThread() does not free the stack but hands its address back
    // through the second parameter. Whoever calls it directly must free it, as this line does; the
    // TerminateThread syscall further down does so itself.
    runtime().guestFree(ignored);
    EXPECT_EQ(call(&ps2_syscalls::StartThread, id, 5), 0);  // a new stack after TerminateThread
    EXPECT_TRUE(thread(id).ownsStack);
    const uint32_t second = thread(id).stack;
    ASSERT_EQ(call(&ps2_syscalls::TerminateThread, id), 0);
    EXPECT_EQ(call(&ps2_syscalls::DeleteThread, id), 0);
    // A request of the same size and alignment gets the same address, which is possible only if
    // that block is free again.
    EXPECT_EQ(runtime().guestMalloc(0x1000, 16), second);  // TerminateThread gave it back
}

TEST_F(ThreadCallsTest, StartThreadRefusals) {
    begin();
    writeParams(kNoCodePc, 0, 0x1000, 10);
    const int32_t noCode = call(&ps2_syscalls::CreateThread, kBlock);
    // The thread was created without complaint; its missing code is noticed only on starting. That
    // check comes before a stack is taken, so the refusal leaves nothing to undo.
    EXPECT_EQ(call(&ps2_syscalls::StartThread, noCode), -1);
    EXPECT_EQ(thread(noCode).state, EeThreadState::Dormant);
    EXPECT_EQ(thread(noCode).stack, 0u);  // no stack taken
    EXPECT_EQ(call(&ps2_syscalls::StartThread, 99), -407);
    EXPECT_EQ(call(&ps2_syscalls::StartThread, 1), -414);  // thread 1 is running: no switch either
    EXPECT_EQ(scheduler().currentThreadId(), 1);
}

TEST_F(ThreadCallsTest, DeleteThreadDropsTheExitHandlersAndTerminateThreadKeepsThem) {
    begin();
    // Terminating needs a thread that has been started and deleting needs a dormant one, hence the
    // two different states.
    const int32_t kept = readyThread(10);
    const int32_t dropped = dormantThread(10);
    runtime().addThreadExitHandler(static_cast<uint32_t>(kept), kExitHandlerAPc, 1);
    runtime().addThreadExitHandler(static_cast<uint32_t>(dropped), kExitHandlerAPc, 1);
    EXPECT_EQ(call(&ps2_syscalls::TerminateThread, kept), 0);
    EXPECT_EQ(runtime().threadExitHandlers.count(static_cast<uint32_t>(kept)), 1u);
    // Deletion ends the life of the id, so handlers left behind would be listed under a thread
    // that no longer exists. A terminated thread still exists, can be started again and keeps its
    // list.
    EXPECT_EQ(call(&ps2_syscalls::DeleteThread, dropped), 0);
    EXPECT_EQ(runtime().threadExitHandlers.count(static_cast<uint32_t>(dropped)), 0u);
}

void callExitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->pc = kExitingPc;
    SchedulerTest::world().note("exiting");
    ps2_syscalls::ExitThread(rdram, ctx, runtime);
    // Expected never to be reached. ExitThread leaves by exception, and the log compared below
    // would show this line if it returned.
    SchedulerTest::world().note("ExitThread returned");
}

// The template argument gives two separate functions with the fixed guest signature, so the log
// can tell which handler ran.
template <char Name>
void exitHandler(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    char line[96];
    // currentThread() is dereferenced, so a handler must run while the exiting thread is still the
    // current one.
    std::snprintf(line, sizeof line, "%c a0=%x ra=%x state=%d", Name, ctx->u32(kRegA0), ctx->u32(kRegRa),
                  static_cast<int>(runtime->scheduler().currentThread()->state));
    SchedulerTest::world().note(line);
    ctx->pc = ctx->u32(kRegRa);
}

TEST_F(ThreadCallsTest, ExitThreadRunsTheExitHandlersInOrderThenLeavesTheThreadDormant) {
    guest.registerFunction(kExitingPc, callExitThread);
    guest.registerFunction(kExitHandlerAPc, exitHandler<'A'>);
    guest.registerFunction(kExitHandlerBPc, exitHandler<'B'>);
    begin();
    const int32_t id = dormantThread(10, kExitingPc);
    // The two entries that cannot run stand before and between the runnable ones. Skipping must
    // therefore go on to the next entry and not end the walk.
    runtime().addThreadExitHandler(static_cast<uint32_t>(id), 0, 0x33);  // address 0: skipped
    runtime().addThreadExitHandler(static_cast<uint32_t>(id), kExitHandlerAPc, 0x11);
    runtime().addThreadExitHandler(static_cast<uint32_t>(id), kNoCodePc, 0x44);  // no code: skipped
    runtime().addThreadExitHandler(static_cast<uint32_t>(id), kExitHandlerBPc, 0x22);
    ASSERT_EQ(scheduler().startThread(id, 0, ctx(), false), 0);
    run();

    // Each handler gets its registered argument in a0, printed in hex, and an ra of 0. Returning
    // to 0 finishes one handler and lets the next one start.
    EXPECT_EQ(log, (std::vector<std::string>{"exiting", "A a0=11 ra=0 state=0", "B a0=22 ra=0 state=0"}));
    EXPECT_EQ(thread(id).state, EeThreadState::Dormant);
    EXPECT_TRUE(thread(id).frames.empty());
    // The list is used up by the exit, so a later start of the same thread does not run these
    // handlers again.
    EXPECT_EQ(runtime().threadExitHandlers.count(static_cast<uint32_t>(id)), 0u);
}

TEST_F(ThreadCallsTest, ExitThreadWithoutRunnableHandlersEndsAtOnce) {
    begin();
    // The list is not empty, but its only entry has address 0. ExitThread must then end the thread
    // directly and not wait for a handler to return.
    runtime().addThreadExitHandler(1, 0, 0);
    EXPECT_THROW(call(&ps2_syscalls::ExitThread), EeDispatcherTransfer);
    EXPECT_EQ(thread(1).state, EeThreadState::Dormant);
    EXPECT_TRUE(thread(1).frames.empty());
}

TEST_F(ThreadCallsTest, ReferThreadStatusReportsStateAndWait) {
    begin();
    // Three semaphores, so that the thread can wait on id 3. That value differs from the wait type
    // 2 and the wakeup count 1, and a mix-up of the fields would show.
    for (int i = 0; i < 3; ++i) scheduler().createSema(0, 1, 0, 0);  // ids 1 to 3
    const int32_t onSema = readyThread(10);
    const int32_t sleeping = readyThread(12);
    const int32_t onVsync = readyThread(14);
    parkOnSema(onSema, 3);
    parkSleeping(sleeping);
    park(onVsync, EeWaitRecord{EeWaitKind::VSync, VSyncWait{5, 1}, {}});
    // The thread waits on a semaphore and is not asleep, so the wakeup does not release it. It is
    // stored and must appear as 1 in the last word of the status.
    scheduler().wakeupThread(onSema, false);  // counted: it does not sleep

    struct Case {
        int32_t id;
        uint32_t status, waitType, waitId, wakeups;
    };
    for (const Case c : {Case{onSema, 4, 2, 3, 1}, Case{sleeping, 4, 1, 0, 0}, Case{onVsync, 4, 4, 0, 0},
                         Case{0, 1, 0, 0, 0}}) {
        SCOPED_TRACE(c.id);
        // Fills all 48 bytes with 0xAA first. Fields expected to be 0 must then really be written,
        // as an untouched one would read 0xAAAAAAAA.
        guest.writeBytes(0x3000, std::string(48, '\xAA').data(), 48);
        ASSERT_EQ(call(&ps2_syscalls::ReferThreadStatus, c.id, 0x3000), 0);
        EXPECT_EQ(guest.read32(0x3000), c.status);
        EXPECT_EQ(guest.read32(0x3000 + 36), c.waitType);
        EXPECT_EQ(guest.read32(0x3000 + 40), c.waitId);
        EXPECT_EQ(guest.read32(0x3000 + 44), c.wakeups);
    }
    // Relies on id 0, the caller, being the last case in the loop, as the block still holds that
    // answer.
    EXPECT_EQ(guest.read32(0x3000 + 24), 0u);  // thread 1's priority

    EXPECT_EQ(call(&ps2_syscalls::ReferThreadStatus, sleeping, 0x3000), 0);
    // The priority was never changed, so both priority words of the status read 12.
    EXPECT_EQ(guest.read32(0x3000 + 20), 12u);
    EXPECT_EQ(guest.read32(0x3000 + 24), 12u);
    EXPECT_EQ(call(&ps2_syscalls::ReferThreadStatus, 99, 0x3000), -407);
}

TEST_F(ThreadCallsTest, ReferThreadStatusTakesTheBlockOnlyWholeAndNeverWritesPastIt) {
    begin();
    // 0x01FFFFD0 plus the 48 bytes of the block is exactly 0x02000000, the last position where it
    // fits.
    EXPECT_EQ(call(&ps2_syscalls::ReferThreadStatus, 0, 0x01FFFFD0), 0);  // ends at 32 MB
    EXPECT_EQ(guest.read32(0x01FFFFD0), 1u);

    // From 0x01FFFFD4 only 44 bytes are left, 4 too few. The first and last word are checked
    // afterwards to show that the block is refused whole and not written in part.
    guest.writeBytes(0x01FFFFD4, std::string(44, '\xAA').data(), 44);
    EXPECT_EQ(call(&ps2_syscalls::ReferThreadStatus, 0, 0x01FFFFD4), -1);
    EXPECT_EQ(guest.read32(0x01FFFFD4), 0xAAAAAAAAu);
    EXPECT_EQ(guest.read32(0x01FFFFFC), 0xAAAAAAAAu);
    EXPECT_EQ(call(&ps2_syscalls::ReferThreadStatus, 0, 0x3002), -1);  // misaligned

    // A value other than the expected status, so that the 1 read back must have been written by
    // the call.
    guest.write32(0, 0xFFFF);
    EXPECT_EQ(call(&ps2_syscalls::ReferThreadStatus, 0, 0), 0);  // address 0 is RDRAM address 0
    EXPECT_EQ(guest.read32(0), 1u);
}

TEST_F(ThreadCallsTest, TheInterruptFormOfCancelWakeupRefusesIdZero) {
    begin();
    thread(1).wakeupCount = 3;
    EXPECT_EQ(call(&ps2_syscalls::iCancelWakeupThread, 0), -406);
    EXPECT_EQ(thread(1).wakeupCount, 3u);
    // The plain form takes id 0 as the caller, answers the number of stored wakeups and clears
    // them. The interrupt form above refused the id and left the 3 untouched.
    EXPECT_EQ(call(&ps2_syscalls::CancelWakeupThread, 0), 3);
    EXPECT_EQ(thread(1).wakeupCount, 0u);
}

TEST_F(ThreadCallsTest, RaisingAReadyThreadAboveTheCallerSwitchesOnlyForThePlainCall) {
    for (const bool interruptForm : {true, false}) {
        SCOPED_TRACE(interruptForm);
        // Each pass needs its own session, since the priorities changed in the first one would
        // carry over.
        begin();
        ASSERT_EQ(call(&ps2_syscalls::ChangeThreadPriority, 0, 30), 0);
        // At 40 the thread ranks below the caller at 30, so nothing is due until it is raised to
        // 10.
        const int32_t ready = readyThread(40);
        const GuestFunction handler =
            interruptForm ? &ps2_syscalls::iChangeThreadPriority : &ps2_syscalls::ChangeThreadPriority;
        if (interruptForm) {
            EXPECT_EQ(call(handler, ready, 10), 0);
            EXPECT_EQ(scheduler().currentThreadId(), 1);  // no switch inside the call
        } else {
            EXPECT_THROW(call(handler, ready, 10), EeDispatcherTransfer);
            // The exception leaves no return value, so the answer must be in v0 before the switch;
            // the caller finds it there when it runs again.
            EXPECT_EQ(ctx().s32(kRegV0), 0);
            EXPECT_EQ(scheduler().currentThreadId(), 0);
            EXPECT_EQ(scheduler().readyLevels().level(30).front(), 1);  // the caller at the front of its level
        }
    }
}

TEST_F(ThreadCallsTest, FixedAnswers) {
    begin();
    EXPECT_EQ(call(&ps2_syscalls::GetThreadId), 1);
    EXPECT_EQ(call(&ps2_syscalls::ResetEE), 0);
    EXPECT_EQ(call(&ps2_syscalls::SetMemoryMode), 0);
    // Called as a function because the expected syscall table has no number for InitThread.
    EXPECT_EQ(call(&ps2_syscalls::InitThread), 1);
}

}  // namespace
}  // namespace vektest
