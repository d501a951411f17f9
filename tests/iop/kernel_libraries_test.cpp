// The thread, semaphore, event-flag, interrupt, timer and vblank libraries,
// called with crafted contexts as an IRX module's import calls reach them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/iop/emulator_fixture.h"
#include "tests/iop/irx_from_object.h"
#include "tests/iop/r3000_encoding.h"

namespace vektest {
namespace {

using namespace mips;
using kovu::iop::detail::IopCpuContext;
using kovu::iop::detail::IopThread;
using kovu::iop::detail::IopThreadState;

// Calls the library handlers directly, with no module loaded and no guest code run unless a test
// places some. Each test gets its own emulator, so ids start at 1. Calls through ctx come from
// outside any thread; passing a thread's own context makes that thread the caller, which is how a
// test lets it sleep, wait or exit. Parameter records and results sit at fixed low addresses of
// IOP memory that the tests choose.
class IopKernelLibraries : public ::testing::Test, public EmulatorFixture {
protected:
    IopCpuContext ctx;  // a caller outside any thread's turn

    // Calls a library export with a0-a3 and answers v0 as a signed value.
    int32_t thbase(uint32_t index, uint32_t a0v = 0, uint32_t a1v = 0, uint32_t a2v = 0, IopCpuContext* c = nullptr,
                   uint64_t now = 0) {
        IopCpuContext& context = c ? *c : ctx;
        context.gpr[a0] = a0v;
        context.gpr[a1] = a1v;
        context.gpr[a2] = a2v;
        // False means the library has no such export, so this catches an unhandled index; error
        // results such as -1 come back in v0 instead. Registers a0 to a2 are set even for
        // arguments left out, so they hold nothing from an earlier call.
        EXPECT_TRUE(impl().threads.hleThbase(index, context, now)) << "export " << index;
        return int32_t(context.gpr[v0]);
    }
    int32_t thsemap(uint32_t index, uint32_t a0v = 0, uint32_t a1v = 0, IopCpuContext* c = nullptr) {
        IopCpuContext& context = c ? *c : ctx;
        context.gpr[a0] = a0v;
        context.gpr[a1] = a1v;
        EXPECT_TRUE(impl().threads.hleThsemap(index, context)) << "export " << index;
        return int32_t(context.gpr[v0]);
    }
    int32_t thevent(uint32_t index, uint32_t a0v = 0, uint32_t a1v = 0, uint32_t a2v = 0, uint32_t a3v = 0,
                    IopCpuContext* c = nullptr) {
        IopCpuContext& context = c ? *c : ctx;
        context.gpr[a0] = a0v;
        context.gpr[a1] = a1v;
        context.gpr[a2] = a2v;
        context.gpr[a3] = a3v;
        EXPECT_TRUE(impl().threads.hleThevent(index, context)) << "export " << index;
        return int32_t(context.gpr[v0]);
    }
    int32_t newThread(uint32_t priority, uint32_t stack = 0x400, uint32_t entry = 0x20000) {
        // The thread record is five words: two that stay 0, then entry, stack size and priority.
        // It is rewritten on each call, and export 4 answers the new thread's id or a negative
        // error.
        memory().write32(0x1000, 0);
        memory().write32(0x1004, 0);
        memory().write32(0x1008, entry);
        memory().write32(0x100C, stack);
        memory().write32(0x1010, priority);
        return thbase(4, 0x1000);
    }
    // Starts a thread and makes it the current one, as the run loop does.
    IopThread& running(int32_t id) {
        EXPECT_EQ(thbase(6, uint32_t(id), 0), 0);
        // Picking the thread is what makes it current, so a test closes the turn with endTurn()
        // before giving one to another thread. The reference must not be used once the thread has
        // been deleted.
        IopThread* picked = impl().threads.pickReadyThread(impl().now);
        EXPECT_NE(picked, nullptr);
        return *picked;
    }
};

TEST_F(IopKernelLibraries, ThreadsAreCreatedWithClampedValuesAndIdsNeverReused) {
    const int32_t first = newThread(0, 0);
    const int32_t second = newThread(200);
    const int32_t third = newThread(50);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    IopThread* t = impl().threads.findThread(first);
    EXPECT_EQ(t->stackSize, 256u);
    EXPECT_EQ(t->currentPriority, 1u);
    EXPECT_EQ(memory().findBlock(t->stackBase)->size, 256u + 64);
    EXPECT_EQ(impl().threads.findThread(second)->currentPriority, 126u);
    EXPECT_EQ(t->state, IopThreadState::Dormant);

    EXPECT_EQ(thbase(22, uint32_t(third), 0x2000), 0);
    // Word 2 is 16 for a thread that has not been started, words 3 to 5 are its entry, stack base
    // and stack size, and words 7 and 8 both hold its priority of 50.
    const uint32_t expectedStatus[] = {0, 0, 16, 0x20000, impl().threads.findThread(third)->stackBase, 0x400, 0, 50, 50,
                                       0, 0, 0};
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(memory().read32(0x2000 + 4 * i), expectedStatus[i]) << "field " << i;
    EXPECT_EQ(thbase(22, uint32_t(third), 0), -1) << "no record address";
    EXPECT_EQ(thbase(5, uint32_t(third)), 0);
    EXPECT_EQ(thbase(5, uint32_t(third)), -1);
    EXPECT_EQ(newThread(10), 4) << "the deleted id is not handed out again";
    // An id is used up even when the stack cannot be allocated: 1 to 4 went to the earlier
    // threads, 5 is lost with this failure and the next thread gets 6.
    EXPECT_EQ(newThread(10, 0xD0000), -400) << "no stack memory";
    EXPECT_EQ(newThread(10), 6) << "the failed creation used up id 5";
    EXPECT_EQ(thbase(21), 4096);
    EXPECT_EQ(thbase(20), 0) << "no current thread";
    EXPECT_FALSE(impl().threads.hleThbase(42, ctx, 0));
    EXPECT_FALSE(impl().threads.hleThbase(3, ctx, 0));
}

TEST_F(IopKernelLibraries, StartingSetsTheEntryStackAndArguments) {
    const int32_t id = newThread(10, 0x400);
    ctx.gpr[gp] = 0x7000;
    // Export 7 hands its a1 and a2 to the new thread as a0 and a1. The thread also inherits gp
    // from the caller, which is why gp is set in ctx first.
    EXPECT_EQ(thbase(7, uint32_t(id), 11, 22), 0);
    const IopThread* t = impl().threads.findThread(id);
    EXPECT_EQ(t->state, IopThreadState::Ready);
    EXPECT_EQ(t->context.pc, 0x20000u);
    EXPECT_EQ(t->context.gpr[a0], 11u);
    EXPECT_EQ(t->context.gpr[a1], 22u);
    EXPECT_EQ(t->context.gpr[gp], 0x7000u);
    EXPECT_EQ(t->context.gpr[ra], kovu::iop::detail::kThreadReturnSentinel);
    // The end of the stack is rounded up to 16 bytes and then lowered by 16, so sp is aligned and
    // still below the end: base 0x1234 ends at 0x1634, rounds to 0x1640 and gives 0x1630.
    EXPECT_EQ(t->context.gpr[sp], ((t->stackBase + 0x400 + 15) & ~15u) - 16);
    EXPECT_EQ(thbase(6, 99), -1);
}

TEST_F(IopKernelLibraries, SleepWakeDelayAndTheClock) {
    IopThread& t = running(newThread(10));
    EXPECT_EQ(thbase(20, 0, 0, 0, &t.context), t.id);
    EXPECT_EQ(thbase(25, uint32_t(t.id)), 0) << "a wake-up that comes first is counted";
    EXPECT_EQ(thbase(24, 0, 0, 0, &t.context), 0);
    EXPECT_EQ(t.state, IopThreadState::Running) << "the counted wake-up is used";
    EXPECT_EQ(thbase(24, 0, 0, 0, &t.context), 0);
    EXPECT_EQ(t.state, IopThreadState::Sleep);
    EXPECT_TRUE(t.context.yieldRequested);
    EXPECT_EQ(thbase(25, uint32_t(t.id)), 0);
    EXPECT_EQ(t.state, IopThreadState::Ready);
    // The thread is already Ready, so both wake-ups are counted. The one before them ended the
    // sleep and left nothing to count, hence 2 and not 3.
    thbase(25, uint32_t(t.id));
    thbase(25, uint32_t(t.id));
    EXPECT_EQ(thbase(27, uint32_t(t.id)), 2);
    EXPECT_EQ(thbase(27, 0), -1) << "id 0 is not the current thread here";

    // One microsecond is 36.864 cycles and a delay is rounded up, so 1 gives 37 and 1000 gives
    // exactly 36,864. A delay of 0 still takes 1 cycle, which puts the wake time after now.
    const struct {
        uint32_t microseconds;
        uint64_t cycles;
    } delays[] = {{0, 1}, {1, 37}, {1000, 36864}, {1'000'000, 36'864'000}};
    for (const auto& d : delays) {
        t.state = IopThreadState::Running;
        EXPECT_EQ(thbase(33, d.microseconds, 0, 0, &t.context, 1000), 0);
        EXPECT_EQ(t.state, IopThreadState::Delay);
        EXPECT_EQ(t.wakeTime, 1000 + d.cycles) << d.microseconds << " us";
    }
    EXPECT_EQ(impl().threads.nextWakeTime(UINT64_MAX), 1000u + 36'864'000);
    EXPECT_EQ(impl().threads.pickReadyThread(1000u + 36'863'999), nullptr);
    EXPECT_EQ(impl().threads.pickReadyThread(1000u + 36'864'000), &t);

    // Clock records: 1 second of cycles, and values far past 2^32 and 2^40.
    const struct {
        uint64_t cycles;
        uint32_t seconds, microseconds;
    } clocks[] = {
        {36'864'000, 1, 0},
        {(uint64_t(1) << 32) + 5, 116, 508'444},
        {(uint64_t(1) << 40) + 7, 29'826, 161'777},
        {uint64_t(1) << 50, 30'541'989, 660'444},
    };
    for (const auto& c : clocks) {
        // A clock record holds the low word first. For 2^32 + 5 cycles, 116 seconds take
        // 4,276,224,000 and the remaining 18,743,301 cycles are 508,444.58 microseconds, rounded
        // down.
        memory().write32(0x3000, uint32_t(c.cycles));
        memory().write32(0x3004, uint32_t(c.cycles >> 32));
        EXPECT_EQ(thbase(40, 0x3000, 0x3010, 0x3014), 0);
        EXPECT_EQ(memory().read32(0x3010), c.seconds) << c.cycles;
        EXPECT_EQ(memory().read32(0x3014), c.microseconds) << c.cycles;
    }
    EXPECT_EQ(thbase(39, 0xFFFFFFFF, 0x3020), 0);
    const uint64_t cycles = uint64_t(memory().read32(0x3020)) | (uint64_t(memory().read32(0x3024)) << 32);
    // This conversion drops the fraction where a delay rounds up: the exact value is
    // 158,329,674,362.88 cycles, which needs the high word of the record as well.
    EXPECT_EQ(cycles, uint64_t(0xFFFFFFFF) * 36'864'000 / 1'000'000);
    EXPECT_EQ(thbase(34, 0x3030, 0, 0, nullptr, (uint64_t(1) << 40) + 3), 0);
    EXPECT_EQ(memory().read32(0x3030), 3u);
    EXPECT_EQ(memory().read32(0x3034), 0x100u);
}

TEST_F(IopKernelLibraries, ExitSuspendResumeAndReleaseWait) {
    IopThread& t = running(newThread(10));
    EXPECT_EQ(thbase(29, uint32_t(t.id)), 0);
    EXPECT_EQ(t.state, IopThreadState::Suspended);
    EXPECT_EQ(thbase(31, uint32_t(t.id)), 0);
    EXPECT_EQ(t.state, IopThreadState::Ready);
    t.state = IopThreadState::Sema;
    EXPECT_EQ(thbase(18, uint32_t(t.id)), 0);
    EXPECT_EQ(t.state, IopThreadState::Ready);
    // running() left t as the current thread, so id 0 finds it even though the call comes through
    // ctx. Priorities are clamped as at creation: 300 becomes 126 and 0 becomes 1.
    EXPECT_EQ(thbase(14, 0, 300), 0) << "id 0 is the current thread";
    EXPECT_EQ(t.currentPriority, 126u);
    EXPECT_EQ(thbase(14, uint32_t(t.id), 0), 0);
    EXPECT_EQ(t.currentPriority, 1u);
    EXPECT_EQ(thbase(14, 99, 5), -1);

    t.state = IopThreadState::Running;
    EXPECT_EQ(thbase(8, 0, 0, 0, &t.context), 0);
    EXPECT_EQ(t.state, IopThreadState::Dormant);
    EXPECT_TRUE(t.context.exitRequested);
    impl().threads.endTurn(&t, kovu::iop::detail::kThreadReturnSentinel);
    EXPECT_EQ(t.state, IopThreadState::Dormant);

    IopThread& u = running(t.id);
    // Saved now because the record, and with it both references, is gone after the turn that
    // follows.
    const uint32_t stack = u.stackBase;
    EXPECT_EQ(thbase(9, 0, 0, 0, &u.context), 0);
    impl().threads.endTurn(&u, kovu::iop::detail::kThreadReturnSentinel);
    EXPECT_EQ(impl().threads.findThread(1), nullptr) << "exit and delete removes it after the turn";
    EXPECT_FALSE(memory().findBlock(stack).has_value());
}

TEST_F(IopKernelLibraries, DeletingTheRunningThreadWaitsForTheEndOfItsTurn) {
    IopThread& t = running(newThread(10));
    const int32_t id = t.id;
    const uint32_t stack = t.stackBase;
    // The call comes from the thread itself, so deletion first asks for an exit; freeing the
    // record at once would take away the context that the call is still using. A dormant thread,
    // in contrast, is gone as soon as export 5 returns.
    EXPECT_EQ(thbase(5, uint32_t(id), 0, 0, &t.context), 0);
    ASSERT_NE(impl().threads.findThread(id), nullptr) << "the record outlives the turn";
    EXPECT_TRUE(t.context.exitRequested);
    impl().threads.endTurn(&t, kovu::iop::detail::kThreadReturnSentinel);
    EXPECT_EQ(impl().threads.findThread(id), nullptr);
    EXPECT_FALSE(memory().findBlock(stack).has_value());
}

TEST_F(IopKernelLibraries, SemaphoresCountWaitAndRelease) {
    memory().write32(0x1100, 0);
    memory().write32(0x1104, 0);
    memory().write32(0x1108, 0);   // initial count
    memory().write32(0x110C, 0);   // maximum below 2: 1
    const int32_t sema = thsemap(4, 0x1100);
    EXPECT_EQ(sema, 1);
    EXPECT_EQ(thsemap(9, uint32_t(sema)), -419);
    EXPECT_EQ(thsemap(8, uint32_t(sema)), -419) << "no current thread: nothing can wait";

    const int32_t low = newThread(20), high = newThread(20);
    IopThread& first = running(low);
    // The export returns at once even though the thread now waits; the wait shows in its state and
    // in yieldRequested, which asks for the turn to end. The turn is then closed so that the
    // second thread can become the current one.
    EXPECT_EQ(thsemap(8, uint32_t(sema), 0, &first.context), 0);
    EXPECT_EQ(first.state, IopThreadState::Sema);
    EXPECT_TRUE(first.context.yieldRequested);
    impl().threads.endTurn(&first, kovu::iop::detail::kThreadReturnSentinel);
    IopThread& second = running(high);
    thsemap(8, uint32_t(sema), 0, &second.context);
    impl().threads.endTurn(&second, kovu::iop::detail::kThreadReturnSentinel);

    EXPECT_EQ(thsemap(11, uint32_t(sema), 0x2000), 0);
    EXPECT_EQ(memory().read32(0x200C), 1u) << "maximum";
    EXPECT_EQ(memory().read32(0x2010), 0u) << "count";
    EXPECT_EQ(memory().read32(0x2014), 2u) << "waiters";

    EXPECT_EQ(thsemap(6, uint32_t(sema)), 0);
    EXPECT_EQ(first.state, IopThreadState::Ready) << "equal priority: the lower id";
    EXPECT_EQ(second.state, IopThreadState::Sema);
    EXPECT_EQ(thsemap(12, uint32_t(sema), 0x2000), 0);
    EXPECT_EQ(memory().read32(0x2010), 0u) << "the unit went to the waiter";

    // Cleared so that the -1 below must come from the deletion: a released waiter finds its result
    // in its saved v0.
    second.context.gpr[v0] = 0;
    EXPECT_EQ(thsemap(5, uint32_t(sema)), 0);
    EXPECT_EQ(second.state, IopThreadState::Ready) << "deleting the semaphore releases its waiters";
    EXPECT_EQ(int32_t(second.context.gpr[v0]), -1);
    EXPECT_EQ(thsemap(6, uint32_t(sema)), -1);
    EXPECT_FALSE(impl().threads.hleThsemap(10, ctx));

    memory().write32(0x1108, 1);
    memory().write32(0x110C, 3);
    const int32_t counted = thsemap(4, 0x1100);
    // Starts at 1 with a maximum of 3: the signals take it to 2, 3 and 3 again, so three polls
    // succeed and the fourth answers -419.
    EXPECT_EQ(thsemap(7, uint32_t(counted)), 0);
    EXPECT_EQ(thsemap(7, uint32_t(counted)), 0);
    EXPECT_EQ(thsemap(7, uint32_t(counted)), 0) << "a signal at the maximum keeps the count";
    EXPECT_EQ(thsemap(9, uint32_t(counted)), 0);
    EXPECT_EQ(thsemap(9, uint32_t(counted)), 0);
    EXPECT_EQ(thsemap(9, uint32_t(counted)), 0);
    EXPECT_EQ(thsemap(9, uint32_t(counted)), -419);
}

TEST_F(IopKernelLibraries, EventFlagsWaitForTheirPatternAndClearOnRelease) {
    memory().write32(0x1200, 0);
    memory().write32(0x1204, 0);
    memory().write32(0x1208, 0x1);
    const int32_t flag = thevent(4, 0x1200);
    // The arguments are flag id, pattern, mode and the address for the resulting bits. Mode bit
    // 0x1 asks for any bit of the pattern instead of all, and 0x10 clears the flag once the wait
    // is satisfied.
    EXPECT_EQ(thevent(11, uint32_t(flag), 0x3, 0, 0), -418) << "AND of 0x3 against 0x1";
    EXPECT_EQ(thevent(11, uint32_t(flag), 0x3, 1, 0x2100), 0) << "OR holds";
    EXPECT_EQ(memory().read32(0x2100), 0x1u);
    EXPECT_EQ(thevent(11, uint32_t(flag), 0, 1, 0), -418) << "pattern 0 never holds";
    EXPECT_EQ(thevent(10, uint32_t(flag), 0x3, 0, 0), -418) << "no current thread";

    const int32_t a = newThread(10), b = newThread(10);
    IopThread& first = running(a);
    EXPECT_EQ(thevent(10, uint32_t(flag), 0x3, 0x10, 0x2200, &first.context), 0);
    EXPECT_EQ(first.state, IopThreadState::EventFlag);
    impl().threads.endTurn(&first, kovu::iop::detail::kThreadReturnSentinel);
    IopThread& second = running(b);
    thevent(10, uint32_t(flag), 0x2, 1, 0x2300, &second.context);
    impl().threads.endTurn(&second, kovu::iop::detail::kThreadReturnSentinel);

    EXPECT_EQ(thevent(13, uint32_t(flag), 0x2400), 0);
    EXPECT_EQ(memory().read32(0x2408), 0x1u);
    EXPECT_EQ(memory().read32(0x2410), 2u) << "two waiters";

    first.context.gpr[v0] = 77;
    // 0x1 with 0x2 added gives 0x3, which satisfies the first waiter. It is given the 0x3 from
    // before the clear, then the flag drops to 0, so the 0x2 that the second waiter wants is gone
    // again.
    EXPECT_EQ(thevent(6, uint32_t(flag), 0x2), 0);
    EXPECT_EQ(first.state, IopThreadState::Ready);
    EXPECT_EQ(first.context.gpr[v0], 0u);
    EXPECT_EQ(memory().read32(0x2200), 0x3u);
    EXPECT_EQ(second.state, IopThreadState::EventFlag) << "the clearing release stops there";
    EXPECT_EQ(thevent(14, uint32_t(flag), 0x2400), 0);
    EXPECT_EQ(memory().read32(0x2408), 0u);

    // From 0 the flag becomes 0x6; any bit of 0x2 is enough and this waiter does not clear, so 0x6
    // stays and the mask 0x4 below leaves 0x4.
    EXPECT_EQ(thevent(6, uint32_t(flag), 0x6), 0);
    EXPECT_EQ(second.state, IopThreadState::Ready);
    EXPECT_EQ(memory().read32(0x2300), 0x6u);
    EXPECT_EQ(thevent(8, uint32_t(flag), 0x4), 0);
    EXPECT_EQ(thevent(14, uint32_t(flag), 0x2400), 0);
    EXPECT_EQ(memory().read32(0x2408), 0x4u);

    IopThread& again = running(a);
    thevent(10, uint32_t(flag), 0x8, 0, 0, &again.context);
    impl().threads.endTurn(&again, kovu::iop::detail::kThreadReturnSentinel);
    EXPECT_EQ(thevent(5, uint32_t(flag)), 0);
    EXPECT_EQ(again.state, IopThreadState::Ready);
    EXPECT_EQ(int32_t(again.context.gpr[v0]), -1);
    EXPECT_EQ(thevent(6, uint32_t(flag), 1), -1);
    EXPECT_FALSE(impl().threads.hleThevent(12, ctx));

    EXPECT_TRUE(impl().threads.setEventFlagBits(impl().threads.createEventFlag(0, 0, 0), 1));
    EXPECT_FALSE(impl().threads.setEventFlagBits(99, 1));
}

// ---- intrman -------------------------------------------------------------------

TEST_F(IopKernelLibraries, IntrmanRegistersEnablesAndDelivers) {
    auto call = [&](uint32_t index, uint32_t a0v, uint32_t a1v = 0, uint32_t a2v = 0, uint32_t a3v = 0) {
        ctx.gpr[a0] = a0v;
        ctx.gpr[a1] = a1v;
        ctx.gpr[a2] = a2v;
        ctx.gpr[a3] = a3v;
        ctx.gpr[v0] = 99;
        EXPECT_TRUE(impl().intrman.hleIntrman(index, ctx, impl())) << index;
        return ctx.gpr[v0];
    };
    // The handler stores its argument at 0x600 and its gp at 0x604 and returns 1; the addiu sits
    // in the delay slot of jr and so runs before the return.
    code(0x20000, {sw(a0, 0x600, zero), sw(gp, 0x604, zero), jr(ra), addiu(v0, zero, 1)});
    ctx.gpr[gp] = 0x4444;
    EXPECT_EQ(call(4, 9, 0, 0x20000, 0xABC), 0u);
    EXPECT_FALSE(impl().intrman.deliver(9, impl())) << "not enabled yet";
    EXPECT_EQ(call(6, 9), 0u);
    EXPECT_EQ(memory().iMask(), 1u << 9);
    // deliver() is given no caller context, so the 0x4444 seen by the handler is the gp kept from
    // the calls above.
    EXPECT_TRUE(impl().intrman.deliver(9, impl()));
    EXPECT_EQ(memory().read32(0x600), 0xABCu);
    EXPECT_EQ(memory().read32(0x604), 0x4444u);
    EXPECT_EQ(call(7, 9, 0x700), 0u);
    EXPECT_EQ(memory().read32(0x700), 9u);
    EXPECT_EQ(memory().iMask(), 0u);
    EXPECT_EQ(call(7, 40, 0x704), 0u) << "a line never enabled";
    EXPECT_EQ(memory().read32(0x704), 40u);
    EXPECT_EQ(call(6, 3), 0u);
    EXPECT_FALSE(impl().intrman.deliver(3, impl())) << "enabled but without a handler";
    EXPECT_EQ(call(5, 9), 0u);

    // Export 8 turns interrupts off and 9 on again; 17 saves the old state, here 1, at its address
    // and turns them off, and 18 restores the value it is given. The order matters, since 17 must
    // find them on to save a 1.
    EXPECT_EQ(call(8, 0), 0u);
    EXPECT_EQ(memory().iCtrl(), 0u);
    EXPECT_EQ(call(9, 0), 0u);
    EXPECT_EQ(call(17, 0x708), 0u);
    EXPECT_EQ(memory().read32(0x708), 1u);
    EXPECT_EQ(memory().iCtrl(), 0u);
    EXPECT_EQ(call(18, 1), 0u);
    EXPECT_EQ(memory().iCtrl(), 1u);

    code(0x20100, {addu(v0, a0, a1), jr(ra), addu(v0, v0, a2)});
    EXPECT_EQ(call(14, 0x20100, 1, 2, 3), 6u) << "a function called with the caller's a1-a3";
    EXPECT_EQ(call(14, 0, 1, 2, 3), 0u);
    EXPECT_EQ(call(16, 0), 0u);
    EXPECT_FALSE(impl().intrman.hleIntrman(10, ctx, impl()));
    EXPECT_FALSE(impl().intrman.hleIntrman(2, ctx, impl()));
}

// ---- timrman -------------------------------------------------------------------

class IopTimersTest : public IopKernelLibraries {
protected:
    int32_t timrman(uint32_t index, uint32_t a0v = 0, uint32_t a1v = 0, uint32_t a2v = 0, uint32_t a3v = 0) {
        ctx.gpr[a0] = a0v;
        ctx.gpr[a1] = a1v;
        ctx.gpr[a2] = a2v;
        ctx.gpr[a3] = a3v;
        // The time passed in is impl().now, so a test moves a timer forward by changing that
        // field; no guest code has to run.
        EXPECT_TRUE(impl().timers.hleTimrman(index, ctx, impl().now)) << index;
        return int32_t(ctx.gpr[v0]);
    }
    // The top four bits of an id are the counter's index plus 1, so 0x4BF80148 gives 3. An error
    // such as -150 gives 14, which matches none of the expected indexes.
    static int counterIndex(int32_t id) { return int((uint32_t(id) >> 28) - 1); }
};

TEST_F(IopTimersTest, AllocationFollowsItsOrderAndTheCountersShapes) {
    // The arguments of export 4 are clock source, counter width and prescale. With source 1 the
    // three 16-bit counters are handed out as 2, 0, 1, and a fourth request gets -150.
    const int expected16[] = {2, 0, 1};
    for (const int index : expected16) EXPECT_EQ(counterIndex(timrman(4, 1, 16, 1)), index);
    EXPECT_EQ(timrman(4, 1, 16, 1), -150);
    EXPECT_EQ(counterIndex(timrman(4, 1, 32, 256)), 5);
    EXPECT_EQ(counterIndex(timrman(4, 1, 32, 256)), 4);
    EXPECT_EQ(timrman(4, 1, 32, 256), -150) << "counter 3 accepts prescale 1 only";
    const int32_t three = timrman(4, 4, 32, 1);
    EXPECT_EQ(counterIndex(three), 3);
    EXPECT_EQ(uint32_t(three), 0x40000000u | (0xBF801480u >> 4));
    EXPECT_EQ(timrman(16, uint32_t(three)), 14);

    EXPECT_EQ(timrman(10, 0x12345678), -151);
    EXPECT_EQ(timrman(6, uint32_t(three)), 0);
    EXPECT_EQ(timrman(10, uint32_t(three)), -151) << "a freed counter's id is no longer valid";
    EXPECT_EQ(timrman(13, 9, 0x1F), 0);
    EXPECT_EQ(timrman(14, 1), 0xF);
    EXPECT_FALSE(impl().timers.hleTimrman(19, ctx, 0));
    EXPECT_FALSE(impl().timers.hleTimrman(25, ctx, 0));
}

TEST_F(IopTimersTest, SetUpStartAndStopAnswerTheirErrorCodes) {
    const int32_t id = timrman(4, 1, 16, 1);
    // The calls must come in the order set up, start, stop; a call out of order has its own code,
    // -155 for a start before set-up and -156 for a stop before a start.
    EXPECT_EQ(timrman(23, uint32_t(id)), -155) << "not set up";
    EXPECT_EQ(timrman(22, uint32_t(id), 1, 2, 1), -405);
    EXPECT_EQ(timrman(22, uint32_t(id), 2, 0, 1), -152) << "counter 2 takes the system clock only";
    EXPECT_EQ(timrman(22, uint32_t(id), 1, 0, 9), -153);
    EXPECT_EQ(timrman(22, uint32_t(id), 1, 0, 0), -153);
    EXPECT_EQ(timrman(22, uint32_t(id), 1, 7, 8), 0);
    EXPECT_EQ(timrman(24, uint32_t(id)), -156) << "not running";
    EXPECT_EQ(timrman(23, uint32_t(id)), 0);
    EXPECT_EQ(uint32_t(timrman(8, uint32_t(id))), 0x80000007u);
    EXPECT_EQ(timrman(22, uint32_t(id), 1, 0, 1), -154);
    EXPECT_EQ(timrman(23, uint32_t(id)), -154);
    EXPECT_EQ(timrman(20, uint32_t(id), 1, 0x20000, 0), -156) << "handlers are set while stopped";
    EXPECT_EQ(timrman(21, uint32_t(id), 0x20000, 0), -156);
    impl().now += 8 * 100;
    EXPECT_EQ(timrman(10, uint32_t(id)), 100) << "prescale 8";
    EXPECT_EQ(timrman(24, uint32_t(id)), 0);
    impl().now += 800;
    EXPECT_EQ(timrman(10, uint32_t(id)), 100) << "a stopped counter keeps its count";
    EXPECT_EQ(timrman(8, uint32_t(id)), 0);
}

TEST_F(IopTimersTest, CompareEventsFallAtTheirCycleAndHandlerResultsDecideWhatFollows) {
    // The handler answers the word at 0x800 and counts its calls at 0x804.
    code(0x20000, {lw(t0, 0x804, zero), lw(v0, 0x800, zero), addiu(t0, t0, 1), jr(ra), sw(t0, 0x804, zero)});
    const int32_t id = timrman(4, 1, 16, 1);
    EXPECT_EQ(timrman(22, uint32_t(id), 1, 0, 1), 0);
    // Sets the compare value 0x1000, the handler and its argument. At one cycle per tick and a
    // start at 1000, the first event is due at 5096.
    EXPECT_EQ(timrman(20, uint32_t(id), 0x1000, 0x20000, 0), 0);
    impl().now = 1000;
    EXPECT_EQ(timrman(23, uint32_t(id)), 0);
    const int index = counterIndex(id);
    EXPECT_EQ(impl().timers.counter(index).compareEvent, 1000u + 4096);
    EXPECT_EQ(impl().timers.nextEvent(UINT64_MAX), 1000u + 4096);

    // A non-zero answer becomes the next compare value, and counting restarts at the event: 5096 +
    // 0x2000 = 13,288.
    memory().write32(0x800, 0x2000);
    impl().timers.fireDue(1000 + 4095, impl());
    EXPECT_EQ(memory().read32(0x804), 0u) << "not due yet";
    impl().timers.fireDue(1000 + 4096, impl());
    EXPECT_EQ(memory().read32(0x804), 1u);
    EXPECT_EQ(impl().timers.counter(index).compare, 0x2000u);
    EXPECT_EQ(impl().timers.counter(index).compareEvent, 1000u + 4096 + 8192) << "count restarts at 0";

    memory().write32(0x800, 0);
    impl().timers.fireDue(1000 + 4096 + 8192, impl());
    EXPECT_EQ(memory().read32(0x804), 2u);
    EXPECT_FALSE(impl().timers.counter(index).running) << "a zero answer stops the counter";
    EXPECT_EQ(impl().timers.nextEvent(123), 123u);

    // The 15,734 Hz source: one tick is ceil(36,864,000 / 15,734) cycles.
    const int32_t slow = timrman(4, 4, 16, 1);
    EXPECT_EQ(counterIndex(slow), 1);
    EXPECT_EQ(timrman(22, uint32_t(slow), 4, 0, 1), 0);
    EXPECT_EQ(timrman(20, uint32_t(slow), 1, 0x20000, 0), 0);
    impl().now = 0;
    EXPECT_EQ(timrman(23, uint32_t(slow)), 0);
    EXPECT_EQ(impl().timers.counter(1).compareEvent, 2343u);

    // Counting stays exact far into a run: past 2^40 cycles the product of
    // rate and elapsed time no longer fits 64 bits.
    const int32_t wide = timrman(4, 1, 32, 1);
    EXPECT_EQ(timrman(22, uint32_t(wide), 1, 0, 1), 0);
    EXPECT_EQ(timrman(23, uint32_t(wide)), 0);
    impl().now = (uint64_t(1) << 40) + 5;
    EXPECT_EQ(uint32_t(timrman(10, uint32_t(wide))), uint32_t((uint64_t(1) << 40) + 5));
    impl().now = (uint64_t(1) << 32) + 9;
    // Setting the count to 0 takes effect from the current cycle, so 100 cycles later it reads
    // 100, whatever it had counted before.
    EXPECT_EQ(timrman(9, uint32_t(wide), 0), 0);
    impl().now += 100;
    EXPECT_EQ(timrman(10, uint32_t(wide)), 100);
}

// ---- vblank --------------------------------------------------------------------

TEST_F(IopKernelLibraries, VblankWaitsWakeAtTheNextStartOrEnd) {
    // Exports 4 and 6 wait for the next start, every 615,014 cycles, and 5 and 7 for the next end,
    // 38,438 cycles after a start. The event must lie strictly after now: a call at 615,014 waits
    // until 1,230,028. In the last case 615,014 - 53,814 + 38,438 = 599,638 cycles remain.
    const struct {
        uint32_t index;
        uint64_t now;
        uint64_t wake;
    } cases[] = {
        {4, 0, 615'014},       {4, 615'013, 615'014},  {4, 615'014, 1'230'028}, {6, 10, 615'014},
        {5, 10, 38'438},       {5, 38'437, 38'438},    {5, 38'438, 653'452},    {7, 615'014, 653'452},
        // 2^40 lies 53,814 cycles into its blank, past the end: the next end.
        {5, uint64_t(1) << 40, 1'099'512'227'414},
    };
    IopThread& t = running(newThread(10));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        t.state = IopThreadState::Running;
        t.context.gpr[v0] = 5;
        EXPECT_TRUE(impl().vblank.hleVblank(c.index, t.context, c.now));
        EXPECT_EQ(t.context.gpr[v0], 0u);
        EXPECT_EQ(t.state, IopThreadState::Delay);
        EXPECT_EQ(t.wakeTime, c.wake);
    }
    impl().threads.endTurn(&t, kovu::iop::detail::kThreadReturnSentinel);
    EXPECT_TRUE(impl().vblank.hleVblank(4, ctx, 0)) << "with no current thread nothing waits";
    EXPECT_TRUE(impl().vblank.hleVblank(8, ctx, 0));
    EXPECT_FALSE(impl().vblank.hleVblank(3, ctx, 0));
}

}  // namespace
}  // namespace vektest

namespace vektest {
namespace {

TEST(IopThreadsCompiled, TwoThreadsPingPongThroughSemaphores) {
    if (!hasMipsCrossCompiler()) {
        GTEST_SKIP() << kMipsCrossCompiler << " is not installed (setup.sh installs gcc-mipsel-linux-gnu)";
    }
    EmulatorFixture f;
    std::string error;
    const std::filesystem::path modules = std::filesystem::path(VEK_SOURCE_DIR) / "tests/iop/modules";
    const auto image = buildIrxFromSources({modules / "pingpong.c", modules / "pingpong_imports.s"}, f.dir.path(), error);
    ASSERT_TRUE(image.has_value()) << error;
    const auto loaded = f.load("pingpong.irx", *image);
    ASSERT_GT(loaded.moduleId, 0);
    // The module's start routine returns the address of its log: a count word, followed by one
    // word per entry.
    const uint32_t log = uint32_t(loaded.startResult);
    EXPECT_EQ(f.emulator->threadCount(), 2u);
    // Stops as soon as ten entries are logged; the limit of 100 slices makes a deadlock between
    // the two threads end in a failed assertion instead of an endless loop.
    for (int slice = 0; slice < 100 && f.memory().read32(log) < 10; ++slice) f.emulator->advance(64 * 1024);
    ASSERT_EQ(f.memory().read32(log), 10u);
    // The two threads must alternate: round 1 is 0x101 at log + 12 and 0x201 at log + 16.
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(f.memory().read32(log + 4 + 8 * i), 0x100 + i) << "round " << i;
        EXPECT_EQ(f.memory().read32(log + 8 + 8 * i), 0x200 + i) << "round " << i;
    }
    f.emulator->advance(64 * 1024);
    for (const auto& [id, thread] : f.impl().threads.threads()) {
        EXPECT_EQ(thread.state, IopThreadState::Dormant) << "thread " << id << " returned from its entry";
    }
    EXPECT_TRUE(f.host.logs.size() == 1) << f.host.logs.back().text;  // the load line only
}

}  // namespace
}  // namespace vektest
