// The guest's INTC and DMAC handlers and cause masks as the kernel calls set
// them, and DMAC causes raised through the kernel entry.

#include <gtest/gtest.h>

#include <string>

#include "kernel/interrupt_calls.h"
#include "kernel/ps2_syscalls.h"
#include "tests/support/kernel/scheduler_fixture.h"

namespace vektest {
namespace {

// Both addresses are bound to the same noteHandler, so the log can't show which one ran; the
// argument in a1 is what tells the registrations apart.
constexpr uint32_t kHandlerPc = 0x100600;
constexpr uint32_t kOtherHandlerPc = 0x100610;

// Notes "cause,argument gp" and ends after `counter` calls.
void noteHandler(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    // A guest function is a plain function pointer with no captures, so it reaches the running
    // fixture through world().
    SchedulerTest& w = SchedulerTest::world();
    w.note(std::to_string(ctx->s32(kRegA0)) + "," + std::to_string(ctx->s32(kRegA1)) + " gp " +
           std::to_string(ctx->u32(kRegGp)));
    // The note is added before this comparison, so the current call counts. With counter at 4, the
    // fourth handler requests the stop.
    if (static_cast<int>(w.log.size()) == w.counter) runtime->scheduler().requestStop();
    ctx->pc = 0;
}

class InterruptCallsTest : public SchedulerTest {
protected:
    InterruptCallsTest() {
        guest.registerFunction(kHandlerPc, noteHandler);
        guest.registerFunction(kOtherHandlerPc, noteHandler);
    }
    // Runs one kernel call on the shared guest context and answers the low 64 bits of v0 as a
    // signed value. The arguments are written zero-extended. Registers other than a0-a3 and v0 are
    // left as the test set them, which is how a gp chosen beforehand reaches the Add calls.
    int64_t call(void (*handler)(uint8_t*, R5900Context*, PS2Runtime*), uint32_t a0 = 0, uint32_t a1 = 0,
                 uint32_t a2 = 0, uint32_t a3 = 0) {
        R5900Context& ctx = guest.ctx();
        ctx.gpr[kRegA0].u64[0] = a0;
        ctx.gpr[kRegA1].u64[0] = a1;
        ctx.gpr[kRegA2].u64[0] = a2;
        ctx.gpr[kRegA3].u64[0] = a3;
        // A non-zero upper half shows that the handler writes v0 whole; if it wrote the low 64
        // bits alone, the 0x99 would remain and the check after the call would fail.
        ctx.gpr[kRegV0].u64[1] = 0x99;
        handler(guest.rdram(), &ctx, &guest.runtime());
        EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);
        return ctx.gpr[kRegV0].s64[0];
    }
    // Answers a reference to the live state, so a test can look at the table and the mask right
    // after a call.
    EeInterruptControllerState& controller(EeInterruptController which) {
        return scheduler().kernelObjects().controller(which);
    }
};

// Position 0 puts a handler in front of those already there, so argument 2, added after 1, runs
// before it. Positions 1 and 7 both append, which gives 2, 1, 3, 4.
TEST_F(InterruptCallsTest, HandlersRunInTheOrderTheirPositionGivesWithTheGpOfTheirCaller) {
    start();
    // The gp is captured when a handler is added, not when it runs: arguments 1 and 2 must log
    // 0x4444 (17476), and arguments 3 and 4 must log 0x5555 (21845), although the register holds
    // 0x5555 by the time the cause is raised.
    guest.ctx().gpr[kRegGp].u64[0] = 0x4444;
    EXPECT_GT(call(ps2_syscalls::AddDmacHandler, 5, kHandlerPc, 0, 1), 0);  // before the others
    EXPECT_GT(call(ps2_syscalls::AddDmacHandler2, 5, kHandlerPc, 0, 2), 0);
    guest.ctx().gpr[kRegGp].u64[0] = 0x5555;
    EXPECT_GT(call(ps2_syscalls::AddDmacHandler, 5, kHandlerPc, 1, 3), 0);  // after the others
    EXPECT_GT(call(ps2_syscalls::AddDmacHandler, 5, kOtherHandlerPc, 7, 4), 0);
    // This handler has the same cause number, 5, so a "5,9" entry in the log would mean that the
    // DMAC cause had reached the INTC table.
    EXPECT_GT(call(ps2_syscalls::AddIntcHandler, 5, kHandlerPc, 0, 9), 0);  // the other controller
    // Four DMAC handlers are expected, and the last of them has to request the stop.
    counter = 4;
    ps2_syscalls::raiseInterrupt(guest.rdram(), &guest.runtime(), 5);
    run();
    EXPECT_EQ(log, (std::vector<std::string>{"5,2 gp 17476", "5,1 gp 17476", "5,3 gp 21845", "5,4 gp 21845"}));
}

// The remove calls answer 0 whether or not they removed something, so the test has to look into
// the handler tables to see the effect.
TEST_F(InterruptCallsTest, AddingTwiceGivesTwoIdsAndRemovingNeedsTheHandlersCause) {
    start();
    const int64_t first = call(ps2_syscalls::AddDmacHandler, 3, kHandlerPc, 0, 0);
    // Cause, address, position and argument are all the same as before; a duplicate is still a
    // registration of its own.
    const int64_t second = call(ps2_syscalls::AddDmacHandler, 3, kHandlerPc, 0, 0);
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(call(ps2_syscalls::RemoveDmacHandler, 3, 999), 0);
    EXPECT_EQ(call(ps2_syscalls::RemoveDmacHandler, 4, uint32_t(first)), 0);  // another cause: kept
    EXPECT_EQ(controller(EeInterruptController::Dmac).handlers.size(), 2u);
    EXPECT_EQ(call(ps2_syscalls::RemoveIntcHandler, 3, uint32_t(first)), 0);  // another controller: kept
    EXPECT_EQ(call(ps2_syscalls::RemoveDmacHandler, 3, uint32_t(first)), 0);
    // The table is keyed by 32-bit ids, so the 64-bit call result is narrowed before the lookup.
    EXPECT_EQ(controller(EeInterruptController::Dmac).handlers.count(int32_t(first)), 0u);
    EXPECT_EQ(controller(EeInterruptController::Dmac).handlers.count(int32_t(second)), 1u);

    // A handler added through AddIntcHandler2 is removed by the plain RemoveIntcHandler; both
    // forms work on one table.
    const int64_t intc = call(ps2_syscalls::AddIntcHandler2, 2, kHandlerPc, 0, 0);
    EXPECT_GT(intc, 0);
    EXPECT_EQ(call(ps2_syscalls::RemoveIntcHandler, 2, uint32_t(intc)), 0);
    EXPECT_TRUE(controller(EeInterruptController::Intc).handlers.empty());
}

// Each disabling row is followed by the enabling row for the same controller, so both masks are
// full again before the next pair. The check on the other controller depends on that order.
TEST_F(InterruptCallsTest, TheMaskCallsSwitchOneCauseOfOneController) {
    start();
    struct Case {
        void (*handler)(uint8_t*, R5900Context*, PS2Runtime*);
        EeInterruptController controller;
        bool enables;
    };
    const Case cases[] = {
        {ps2_syscalls::DisableIntc, EeInterruptController::Intc, false},
        {ps2_syscalls::EnableIntc, EeInterruptController::Intc, true},
        {ps2_syscalls::iDisableIntc, EeInterruptController::Intc, false},
        {ps2_syscalls::iEnableIntc, EeInterruptController::Intc, true},
        {ps2_syscalls::DisableDmac, EeInterruptController::Dmac, false},
        {ps2_syscalls::EnableDmac, EeInterruptController::Dmac, true},
        {ps2_syscalls::iDisableDmac, EeInterruptController::Dmac, false},
        {ps2_syscalls::iEnableDmac, EeInterruptController::Dmac, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.handler, 6), 0);
        // Disabling cause 6 clears bit 6 alone, which leaves 0xFFFFFFBF.
        const uint32_t expected = c.enables ? 0xFFFFFFFFu : ~(1u << 6);
        EXPECT_EQ(controller(c.controller).causeMask, expected);
        const EeInterruptController other =
            c.controller == EeInterruptController::Intc ? EeInterruptController::Dmac : EeInterruptController::Intc;
        EXPECT_EQ(controller(other).causeMask, 0xFFFFFFFFu);
    }
    // The mask has 32 bits, so cause 40 must change nothing. A shift count taken modulo 32 would
    // wrongly clear bit 8.
    EXPECT_EQ(call(ps2_syscalls::DisableIntc, 40), 0);  // no such mask bit
    EXPECT_EQ(controller(EeInterruptController::Intc).causeMask, 0xFFFFFFFFu);
}

// The mask is applied when the cause is raised. The first raise is not remembered either: after
// enabling and raising again the queue holds one invocation, not two.
TEST_F(InterruptCallsTest, AMaskedDmacCauseQueuesNothing) {
    start();
    call(ps2_syscalls::AddDmacHandler, 5, kHandlerPc, 0, 1);
    call(ps2_syscalls::DisableDmac, 5);
    ps2_syscalls::raiseInterrupt(guest.rdram(), &guest.runtime(), 5);
    EXPECT_EQ(scheduler().queuedInvocationCount(), 0u);
    call(ps2_syscalls::EnableDmac, 5);
    ps2_syscalls::raiseInterrupt(guest.rdram(), &guest.runtime(), 5);
    EXPECT_EQ(scheduler().queuedInvocationCount(), 1u);
    ps2_syscalls::raiseInterrupt(guest.rdram(), nullptr, 5);  // no runtime: nothing to deliver to
}

TEST_F(InterruptCallsTest, HandlerSwitchesNameTheHandlerByIdAlone) {
    start();
    int64_t id = 0;
    // Seven adds bring the id to 7, which differs from the cause numbers passed below, so a call
    // that mixed up cause and id would be noticed.
    for (int i = 0; i < 7; ++i) id = call(ps2_syscalls::AddIntcHandler, 2, kHandlerPc, 0, 0);
    ASSERT_EQ(id, 7);
    // The reference stays in use to the end of the INTC checks; nothing is added to or removed
    // from the INTC table after this point.
    EeInterruptHandler& handler = controller(EeInterruptController::Intc).handlers.at(7);
    EXPECT_EQ(call(ps2_syscalls::DisableIntcHandler, 0, 7), 0);
    EXPECT_FALSE(handler.enabled);
    EXPECT_EQ(call(ps2_syscalls::EnableIntcHandler, 5, 7), 0);  // cause 5 is not compared
    EXPECT_TRUE(handler.enabled);
    EXPECT_EQ(call(ps2_syscalls::DisableDmacHandler, 2, 7), 0);  // the DMAC has no handler 7
    EXPECT_TRUE(handler.enabled);
    EXPECT_EQ(call(ps2_syscalls::EnableIntcHandler, 2, 99), 0);

    const int64_t dmac = call(ps2_syscalls::AddDmacHandler, 1, kHandlerPc, 0, 0);
    // The handler was added for cause 1 but is switched with cause 0, so the DMAC calls also go by
    // the id alone.
    EXPECT_EQ(call(ps2_syscalls::DisableDmacHandler, 0, uint32_t(dmac)), 0);
    EXPECT_FALSE(controller(EeInterruptController::Dmac).handlers.at(int32_t(dmac)).enabled);
    EXPECT_EQ(call(ps2_syscalls::EnableDmacHandler, 0, uint32_t(dmac)), 0);
    EXPECT_TRUE(controller(EeInterruptController::Dmac).handlers.at(int32_t(dmac)).enabled);
}

}  // namespace
}  // namespace vektest
