// The IOP run loop: EE time into slices, thread turns, idle skips, nested
// calls and their stacks, interrupts, timed callbacks, leaving RAM and
// exceptions without a handler, module stop and the text dump.

#include <gtest/gtest.h>

#include <string>

#include "audio/audio_output_ring.h"
#include "audio/spu2.h"
#include "tests/iop/emulator_fixture.h"
#include "tests/iop/r3000_encoding.h"

namespace vektest {
namespace {

using namespace mips;
using kovu::iop::detail::IopCpuContext;
using kovu::iop::detail::IopThreadState;

class IopRunLoop : public ::testing::Test, public EmulatorFixture {};

TEST_F(IopRunLoop, EeCyclesBecomeSlicesOnceMoreThan4095Gathered) {
    emulator->advance(4095);
    EXPECT_EQ(emulator->cycles(), 0u);
    EXPECT_EQ(impl().eeCycleAccumulator, 4095u);
    emulator->advance(1);
    EXPECT_EQ(emulator->cycles(), 512u) << "no thread: the slice jumps to its end";
    EXPECT_EQ(impl().eeCycleAccumulator, 0u);
    emulator->advance(4103);
    EXPECT_EQ(emulator->cycles(), 1024u);
    EXPECT_EQ(impl().eeCycleAccumulator, 7u);
    EXPECT_EQ(memory().spu2().tickCalls(), 2u) << "the SPU2 ticks once per slice";
}

TEST_F(IopRunLoop, AThreadRunsItsTurnAndBecomesDormantWhenItsEntryReturns) {
    code(0x20000, {addiu(t0, zero, 0), addiu(t0, t0, 1), bne(t0, a0, -2), nop(), sw(t0, 0x200, zero), jr(ra),
                   addiu(v0, zero, 3)});
    auto& threads = impl().threads;
    const int32_t id = threads.createThread(0, 0, 0x20000, 0x1000, 10);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(threads.startThread(id, 100, 0, 0));
    impl().runIopSlice(4000);
    EXPECT_EQ(memory().read32(0x200), 100u);
    EXPECT_EQ(threads.findThread(id)->state, IopThreadState::Dormant);
    EXPECT_EQ(threads.findThread(id)->context.pc, kovu::iop::detail::kThreadReturnSentinel);
    EXPECT_EQ(impl().now, 4000u);
    EXPECT_EQ(threads.current(), nullptr);
    EXPECT_NE(impl().describeNow().find("thread 1 dormant pc=0x1fffff00"), std::string::npos);

    // A thread that ends at its first step (its pc is the return sentinel)
    // still moves time by one cycle.
    ASSERT_TRUE(threads.startThread(id, 1, 0, 0));
    threads.findThread(id)->context.pc = kovu::iop::detail::kThreadReturnSentinel;
    const uint64_t before = impl().now;
    impl().runIopSlice(1);
    EXPECT_EQ(impl().now, before + 1);
}

TEST_F(IopRunLoop, TurnsAreAtMost256StepsAndTheLowerIdWinsATie) {
    code(0x20000, {addiu(s0, s0, 1), sw(s0, 0x300, zero), j(0x20000), nop()});
    code(0x20100, {addiu(s0, s0, 1), sw(s0, 0x304, zero), j(0x20100), nop()});
    auto& threads = impl().threads;
    const int32_t first = threads.createThread(0, 0, 0x20000, 0x400, 20);
    const int32_t second = threads.createThread(0, 0, 0x20100, 0x400, 20);
    threads.startThread(first, 0, 0, 0);
    threads.startThread(second, 0, 0, 0);
    impl().runIopSlice(4 * 512);
    EXPECT_EQ(memory().read32(0x300), 128u) << "two turns of 256 steps, four instructions a loop";
    EXPECT_EQ(memory().read32(0x304), 0u) << "no round robin within a priority";
    EXPECT_EQ(impl().instructionsExecuted, 512u);
}

TEST_F(IopRunLoop, NestedCallsReturnTheirV0OnTheirOwnStacks) {
    code(0x20000, {jr(ra), addu(v0, sp, zero)});
    EXPECT_EQ(impl().callFunctionDefault(0x20000, 0, 0, 0, 0, 0), 0x1FFEE0u);
    const struct {
        int32_t depth;
        bool withContext;
        uint32_t contextSp;
        uint32_t sp;
    } cases[] = {
        {1, false, 0, 0x1FDEE0},     {6, false, 0, 0x1F3EE0},         {7, true, 0x1F8123, 0x1F80E0},
        {7, true, 0x1F0040, 0x1EFFE0}, {7, false, 0, 0x1EFFE0},        {9, true, 0x1F4000, 0x1F3FC0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        IopCpuContext outer;
        outer.gpr[sp] = c.contextSp;
        impl().currentContext = c.withContext ? &outer : nullptr;
        impl().callDepth = c.depth;
        EXPECT_EQ(impl().callFunctionDefault(0x20000, 0, 0, 0, 0, 0), c.sp);
        EXPECT_EQ(impl().callDepth, c.depth) << "the depth is restored";
        EXPECT_EQ(impl().currentContext, c.withContext ? &outer : nullptr);
    }
    impl().currentContext = nullptr;
    impl().callDepth = 0;

    code(0x20100, {j(0x20100), nop()});
    const uint64_t start = impl().instructionsExecuted;
    impl().callFunctionBudget(0x20100, 0, 0, 0, 0, 0, 1000);
    EXPECT_EQ(impl().instructionsExecuted - start, 1000u) << "a call stops at its budget";
}

TEST_F(IopRunLoop, AnSpu2DmaInterruptReachesItsHandlerAfterItsDelay) {
    // The handler records the IOP cycle it ran at; the caller starts a DMA
    // of one word (delay 64 cycles) and then spins for 40 instructions.
    code(0x21000, {addiu(t0, zero, 1), sw(t0, 0x400, zero), jr(ra), nop()});
    impl().intrman.registerHandler(36, 0x21000, 0, 0);
    impl().intrman.enableLine(36, true);
    code(0x20000, {lui(t1, 0x1F80), ori(t2, zero, 0x10000 >> 4), sll(t2, t2, 4), sw(t2, 0x10C0, t1),
                   lui(t2, 0x0100), ori(t2, t2, 1), sw(t2, 0x10C8, t1), addiu(t3, zero, 40), addiu(t3, t3, -1),
                   lw(t4, 0x400, zero), bne(t3, zero, -3), nop(), jr(ra), addu(v0, t4, zero)});
    impl().callFunctionDefault(0x20000, 0, 0, 0, 0, 0);
    EXPECT_EQ(memory().read32(0x400), 1u);
    EXPECT_TRUE(impl().pendingInterrupts.empty());

    // A line the SPU2 raises itself becomes pending at the start of a slice.
    memory().spu2().writeRegister(0x19A, 0x40);  // IRQ enable, IRQA 0
    memory().spu2().writeRegister(0x1AC, 1);     // a data-port write at TSA 0 touches it
    impl().runIopSlice(512);
    EXPECT_TRUE(impl().pendingInterrupts.empty()) << "delivered (no handler for line 9) and taken out";
}

// An IRQ address that a voice reached while the mix caught up to the IOP's
// register write is the IOP's at once, due at that frame's time: its handler
// runs right after the write, within the slice, not at the next one's start.
TEST_F(IopRunLoop, AnSpu2IrqFoundCatchingUpToAWriteReachesItsHandlerRightAfterTheWrite) {
    AudioFrameRing ring(false);
    Spu2& spu = memory().spu2();
    spu.setOutputRing(&ring);
    // Voice 0, keyed on at cycle 0 one source sample a frame, fetches its
    // second block, where IRQA lies, in frame 28 (IOP cycles 21,504-22,271).
    spu.writeRegister(0x19E, 0x100C);  // IRQA
    spu.writeRegister(0x19A, 0x40);    // IRQ enable
    spu.writeRegister(0x1C2, 0x1000);  // SSA
    spu.writeRegister(0x004, 0x1000);  // PITCH
    spu.writeRegister(0x1A0, 1);       // key on
    ASSERT_EQ(spu.takeInterrupt(), -1);

    // The handler notes the thread's count after the write; the thread spins
    // 2,000 loops (24,000 cycles) without touching the SPU2, writes PMON,
    // then counts.
    code(0x21000, {lw(t0, 0x300, zero), sw(t0, 0x400, zero), addiu(t1, zero, 1), sw(t1, 0x404, zero), jr(ra), nop()});
    impl().intrman.registerHandler(9, 0x21000, 0, 0);
    impl().intrman.enableLine(9, true);
    code(0x20000, {addiu(t3, zero, 2000), addiu(t3, t3, -1), bne(t3, zero, -2), nop(), lui(t1, 0x1F90),
                   sh(zero, 0x180, t1), addiu(s0, s0, 1), sw(s0, 0x300, zero), j(0x20018), nop()});
    auto& threads = impl().threads;
    const int32_t id = threads.createThread(0, 0, 0x20000, 0x1000, 10);
    ASSERT_TRUE(threads.startThread(id, 0, 0, 0));
    impl().runIopSlice(36'864);
    EXPECT_EQ(memory().read32(0x404), 1u) << "the handler ran in the slice of the write";
    EXPECT_EQ(memory().read32(0x400), 0u) << "before the thread's next step after the write";
    EXPECT_GT(memory().read32(0x300), 500u) << "the thread counted on after it";
    spu.setOutputRing(&AudioOutputRing::process());
}

TEST_F(IopRunLoop, TimedCallbacksRunWhenDueAndAZeroFunctionIsDropped) {
    code(0x22000, {sw(a0, 0x500, zero), sw(gp, 0x504, zero), jr(ra), nop()});
    impl().timedCallbacks.emplace(100, kovu::iop::detail::IopTimedCallback{0, 0, 0});
    impl().timedCallbacks.emplace(300, kovu::iop::detail::IopTimedCallback{0x22000, 0x7777, 0x1234});
    impl().runIopSlice(200);
    EXPECT_EQ(impl().timedCallbacks.size(), 1u) << "the zero function is taken out and not run";
    EXPECT_EQ(memory().read32(0x500), 0u);
    EXPECT_EQ(impl().now, 200u) << "the idle skip stops at the slice's end";
    impl().runIopSlice(200);
    EXPECT_TRUE(impl().timedCallbacks.empty());
    EXPECT_EQ(memory().read32(0x500), 0x1234u);
    EXPECT_EQ(memory().read32(0x504), 0x7777u);
}

// A call's delay slot loads the service's argument: the load lands before
// the library reads a0 (sysmem's Kprintf prints the string a0 names).
TEST_F(IopRunLoop, AnArgumentLoadedInACallsDelaySlotReachesTheService) {
    constexpr uint32_t kTable = 0x60000, kCount = 15, kKprintf = 14;
    memory().write32(kTable, 0x41E00000);
    memory().write16(kTable + 8, 0x0101);
    const char name[8] = "sysmem";
    for (uint32_t i = 0; i < 8; ++i) memory().write8(kTable + 12 + i, uint8_t(name[i]));
    for (uint32_t i = 0; i < kCount; ++i) {
        memory().write32(kTable + 20 + 8 * i, 0x03E00008);
        memory().write32(kTable + 24 + 8 * i, 0x24000000 | i);
    }
    memory().write32(kTable + 20 + 8 * kCount, 0);
    memory().write32(kTable + 24 + 8 * kCount, 0);
    const uint32_t stub = kTable + 20 + 8 * kKprintf;
    const char loaded[] = "loaded", stale[] = "stale";
    for (uint32_t i = 0; i < sizeof loaded; ++i) memory().write8(0x400 + i, uint8_t(loaded[i]));
    for (uint32_t i = 0; i < sizeof stale; ++i) memory().write8(0x500 + i, uint8_t(stale[i]));
    memory().write32(0x300, 0x400);
    code(0x20000, {addiu(a0, zero, 0x500), addiu(t0, zero, 0x300), jal(stub), lw(a0, 0, t0), jr(ra), nop()});
    impl().callFunctionDefault(0x20000, 0, 0, 0, 0, 0);
    EXPECT_TRUE(host.logged("[IOP Kprintf] loaded"));
    EXPECT_FALSE(host.logged("[IOP Kprintf] stale"));
}

TEST_F(IopRunLoop, LeavingRamEndsTheContextWithALine) {
    code(0x20000, {lui(t0, 0x0020), jr(t0), nop()});
    impl().callFunctionDefault(0x20000, 0, 0, 0, 0, 0);
    EXPECT_TRUE(host.logged("[IOP] execution outside RAM pc=0x200000"));
}

TEST_F(IopRunLoop, AnExceptionWithoutAHandlerEndsTheContextWithALine) {
    code(0x20000, {addiu(v0, zero, 5), brk(), addiu(v0, zero, 6), jr(ra), nop()});
    EXPECT_EQ(impl().callFunctionDefault(0x20000, 0, 0, 0, 0, 0), 5u);
    EXPECT_TRUE(host.logged("[IOP] exception 9 with no handler at pc=0x20004: the context ends"));

    // IOP code that installed a handler at the vector gets the exception.
    code(0x80, {mfc0(k0, 14), nop(), addiu(k0, k0, 4), jr(k0), rfe()});
    host.logs.clear();
    EXPECT_EQ(impl().callFunctionDefault(0x20000, 0, 0, 0, 0, 0), 6u);
    EXPECT_TRUE(host.logs.empty());
}

TEST_F(IopRunLoop, InterruptEntryNeedsEnabledInterruptsAPendingLineAndTheControlWord) {
    code(0x20000, {ori(t0, zero, 1), mtc0(t0, 12), nop(), nop(), jr(ra), addiu(v0, zero, 1)});
    memory().raiseInterruptStatus(1u << 9);
    memory().write32(0x1F801074, 1u << 9);
    memory().write32(0x1F801078, 0);
    EXPECT_EQ(impl().callFunctionDefault(0x20000, 0, 0, 0, 0, 0), 1u) << "I_CTRL 0 keeps the entry closed";
    memory().write32(0x1F801078, 1);
    EXPECT_EQ(impl().callFunctionDefault(0x20000, 0, 0, 0, 0, 0), 0u);
    EXPECT_TRUE(host.logged("[IOP] exception 0 with no handler at pc=0x20008"));
}

TEST_F(IopRunLoop, StopModuleForgetsTheModuleItsThreadsAndExports) {
    int32_t result = 77;
    EXPECT_FALSE(emulator->stopModule(5, &result));
    EXPECT_EQ(result, 77);

    kovu::iop::detail::IopModuleRecord record;
    record.id = 4;
    record.name = "m.irx";
    record.base = 0x30000;
    record.size = 0x1000;
    impl().modules[4] = record;
    auto& threads = impl().threads;
    const int32_t inside = threads.createThread(0, 0, 0x30100, 0x400, 10);
    const int32_t outside = threads.createThread(0, 0, 0x40000, 0x400, 10);
    threads.startThread(inside, 0, 0, 0);
    threads.startThread(outside, 0, 0, 0);
    const uint32_t stack = threads.findThread(inside)->stackBase;
    memory().write32(0x30800, 0x41C00000);
    ASSERT_TRUE(impl().exports.registerTable(0x30800));

    EXPECT_TRUE(emulator->stopModule(4, &result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(threads.findThread(inside), nullptr);
    EXPECT_NE(threads.findThread(outside), nullptr);
    EXPECT_FALSE(memory().findBlock(stack).has_value()) << "the dead thread's stack is freed";
    EXPECT_TRUE(impl().exports.tables().empty());
    EXPECT_EQ(emulator->moduleCount(), 0u);
    EXPECT_EQ(emulator->threadCount(), 1u);
}

TEST_F(IopRunLoop, ResetEmptiesEverything) {
    code(0x20000, {jr(ra), nop()});
    impl().callFunctionDefault(0x20000, 0, 0, 0, 0, 0);
    impl().threads.createThread(0, 0, 0x20000, 0, 1);
    impl().moduleArenaNext = 0x20000;
    emulator->reset();
    EXPECT_EQ(emulator->instructions(), 0u);
    EXPECT_EQ(emulator->threadCount(), 0u);
    EXPECT_EQ(impl().moduleArenaNext, 0x10000u);
    EXPECT_EQ(impl().nextModuleId, 1);
    EXPECT_EQ(memory().read32(0x20000), 0u);
    EXPECT_EQ(emulator->describe(), "rpc servers:\nmodules:");
}

}  // namespace
}  // namespace vektest
