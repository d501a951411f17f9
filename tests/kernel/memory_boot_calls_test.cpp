// Start-up, memory and boot-mode calls.

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/rpc_pool_base.h"
#include "kernel/memory_boot_calls.h"
#include "tests/support/kernel/scheduler_fixture.h"
#include "tests/support/runtime/guest_harness.h"

namespace vektest {
namespace {

// Drives the kernel's start-up, memory and boot-mode calls as a game would, with arguments in a0
// to a2 and the answer in v0, and checks the effect on guest memory, the TLB, the heap and the
// main thread. The memory tests share one register-loading helper. Boot-mode records are queried
// directly, without registers. The thread and exit-handler tests run on the scheduler fixture and
// call start() first, because they look at thread 1.
class MemoryCallsTest : public GuestTest {
protected:
    // Loads the low 64 bits of the argument registers zero-extended and reads v0 as a signed
    // 64-bit value, so a handler that sign-extends its 32-bit answer shows up as a negative
    // number. Arguments left out are passed as 0, not as leftovers from an earlier call.
    int64_t call(void (*handler)(uint8_t*, R5900Context*, PS2Runtime*), uint32_t a0 = 0, uint32_t a1 = 0,
                 uint32_t a2 = 0) {
        R5900Context& ctx = guest.ctx();
        ctx.gpr[kRegA0].u64[0] = a0;
        ctx.gpr[kRegA1].u64[0] = a1;
        ctx.gpr[kRegA2].u64[0] = a2;
        handler(guest.rdram(), &ctx, &guest.runtime());
        return ctx.gpr[kRegV0].s64[0];
    }
};

TEST_F(MemoryCallsTest, SetupHeapAnswersTheAlignedStartOnALockedHeap) {
    guest.runtime().heap.setLocked(true);
    // The start rounds up to 16 bytes, 0x569E81 to 0x569E90, and is answered even though the lock
    // keeps the heap where it was.
    EXPECT_EQ(call(ps2_syscalls::SetupHeap, 0x569E81, 0x8000), 0x569E90);
    EXPECT_EQ(call(ps2_syscalls::SetupHeap, 0x100000, 0xFFFFFFFF), 0x100000);
    EXPECT_EQ(guest.runtime().guestHeapBase(), 0x100000u);  // unmoved

    guest.ctx().gpr[kRegA0].u64[0] = 0x569E81;
    // Without a runtime there is no heap to move, yet the aligned start is still answered.
    ps2_syscalls::SetupHeap(guest.rdram(), &guest.ctx(), nullptr);
    EXPECT_EQ(guest.ctx().gpr[kRegV0].s64[0], 0x569E90);
}

TEST_F(MemoryCallsTest, SetupHeapMovesAnUnlockedHeapAndEndOfHeapFollows) {
    EXPECT_EQ(call(ps2_syscalls::SetupHeap, 0x400001, 0x10000), 0x400010);
    // The end counts from the aligned start: 0x400010 + 0x10000 = 0x410010.
    EXPECT_EQ(call(ps2_syscalls::EndOfHeap), 0x410010);
    // A size that would pass the ceiling, or none, runs the heap to 0x1F00000.
    EXPECT_EQ(call(ps2_syscalls::SetupHeap, 0x400000, 0x1F00000), 0x400000);
    EXPECT_EQ(call(ps2_syscalls::EndOfHeap), 0x1F00000);
    EXPECT_EQ(call(ps2_syscalls::SetupHeap, 0x400000, 0), 0x400000);
    EXPECT_EQ(call(ps2_syscalls::EndOfHeap), 0x1F00000);

    ps2_syscalls::EndOfHeap(guest.rdram(), &guest.ctx(), nullptr);
    EXPECT_EQ(guest.ctx().gpr[kRegV0].s64[0], 0x1F00000);
}

TEST_F(MemoryCallsTest, InitTlbClearsEveryEntryAndTheTlbRegistersButWired) {
    GuestMemory& memory = guest.runtime().memory;
    // Entries 0 and 47 are the two ends of the EE's 48-entry TLB, so a clearing loop that misses
    // either end fails below.
    ASSERT_TRUE(memory.tlbWrite(0, 0x80000000, 0x123, 0, true));
    ASSERT_TRUE(memory.tlbWrite(47, 0xC0000000, 0x456, 0x1FE000, true));
    R5900Context& ctx = guest.ctx();
    // A nonzero pattern goes in first, so that a register the call clears can be told from one it
    // leaves alone.
    for (uint32_t reg : {kCop0Index, kCop0Random, kCop0EntryLo0, kCop0EntryLo1, kCop0Context, kCop0PageMask,
                         kCop0EntryHi, kCop0Wired}) {
        ctx.cop0[reg] = 0x1234;
    }
    EXPECT_EQ(call(ps2_syscalls::InitTLB), 0);
    for (uint32_t index = 0; index < GuestMemory::kTlbEntries; ++index) {
        GuestTlbEntry entry;
        ASSERT_TRUE(memory.tlbRead(index, entry));
        EXPECT_EQ(entry.valid, 0) << index;
        EXPECT_EQ(entry.virtualPage, 0u) << index;
        EXPECT_EQ(entry.frameNumber, 0u) << index;
    }
    // Random restarts at 47, the highest entry index, rather than at 0 like the registers below.
    EXPECT_EQ(ctx.cop0[kCop0Random], 47u);
    for (uint32_t reg : {kCop0Index, kCop0EntryLo0, kCop0EntryLo1, kCop0Context, kCop0PageMask, kCop0EntryHi}) {
        EXPECT_EQ(ctx.cop0[reg], 0u) << reg;
    }
    EXPECT_EQ(ctx.cop0[kCop0Wired], 0x1234u);
}

TEST_F(MemoryCallsTest, CopyMovesWholeRangesOnlyAndHandlesOverlap) {
    uint8_t* rdram = guest.rdram();
    for (int i = 0; i < 16; ++i) rdram[0x300000 + i] = uint8_t(i + 1);
    // The destination is a KSEG0 address, which reaches the same RDRAM as 0x300100.
    EXPECT_EQ(call(ps2_syscalls::Copy, 0x80300100, 0x300000, 16), 0);
    EXPECT_EQ(std::memcmp(rdram + 0x300100, rdram + 0x300000, 16), 0);

    // Overlapping ranges copy as if through a buffer.
    EXPECT_EQ(call(ps2_syscalls::Copy, 0x300004, 0x300000, 12), 0);
    const uint8_t shifted[] = {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(std::memcmp(rdram + 0x300000, shifted, 16), 0);

    // A range that runs past the end of RDRAM, or of the scratchpad, copies nothing.
    std::memset(rdram + 0x01FFFFF8, 0x5A, 8);
    // 0x01FFFFF8 + 16 passes the RDRAM end at 0x02000000 by eight bytes. The eight that would fit
    // stay 0x5A, and address 0 stays 0, so the range is neither cut short nor wrapped. The answer
    // is 0 even when nothing is copied.
    EXPECT_EQ(call(ps2_syscalls::Copy, 0x01FFFFF8, 0x300000, 16), 0);
    EXPECT_EQ(rdram[0x01FFFFF8], 0x5A);
    EXPECT_EQ(rdram[0], 0);
    EXPECT_EQ(call(ps2_syscalls::Copy, 0x300200, 0x70003FF8, 16), 0);
    EXPECT_EQ(rdram[0x300200], 0);
    EXPECT_EQ(call(ps2_syscalls::Copy, 0x70000000, 0x300000, 16), 0);
    // Source byte 15 is 12 after the overlapping copy above, so this shows the last byte of the
    // range arriving in the scratchpad.
    EXPECT_EQ(guest.runtime().memory.getScratchpad()[15], 12);
    EXPECT_EQ(call(ps2_syscalls::Copy, 0x300300, 0x300000, 0), 0);
    EXPECT_EQ(rdram[0x300300], 0);
}

TEST_F(MemoryCallsTest, GetEntryAddressReadsTheKernelTableSignExtended) {
    // Entries are 4-byte words from 0x12000, so entry 3 lies at 0x12000 + 3 * 4 = 0x1200C.
    guest.write32(0x1200C, 0x80345678);
    EXPECT_EQ(call(ps2_syscalls::GetEntryAddress, 3), int64_t(int32_t(0x80345678)));
    guest.write32(0x12000, 0x00100008);
    EXPECT_EQ(call(ps2_syscalls::GetEntryAddress, 0), 0x100008);
    guest.ctx().gpr[kRegA0].u64[0] = 3;
    // Entry 3 still holds a nonzero address, so the 0 comes from the null memory pointer and not
    // from the table.
    ps2_syscalls::GetEntryAddress(nullptr, &guest.ctx(), &guest.runtime());
    EXPECT_EQ(guest.ctx().gpr[kRegV0].s64[0], 0);
}

TEST_F(MemoryCallsTest, FindAddressInRangeAnswersTheFirstMatchingWord) {
    guest.write32(0x300010, 0x80100000);  // KSEG0 form compares as 0x00100000
    guest.write32(0x300020, 0x00100000);
    // The arguments are start, end and the value sought. The answer is the address of the matching
    // word, not its content, and 0 means no match.
    EXPECT_EQ(call(ps2_syscalls::findAddressInRange, 0x300000, 0x300040, 0x00100000), 0x300010);
    EXPECT_EQ(call(ps2_syscalls::findAddressInRange, 0x300011, 0x300040, 0x00100000), 0x300020);  // start rounds up
    EXPECT_EQ(call(ps2_syscalls::findAddressInRange, 0x300000, 0x300023, 0x00100000), 0x300010);
    EXPECT_EQ(call(ps2_syscalls::findAddressInRange, 0x300014, 0x300023, 0x00100000), 0);  // end rounds down
    // The sought KSEG1 value also compares as 0x00100000, while the answer keeps the segment of
    // the start address and is sign-extended like other 32-bit results.
    EXPECT_EQ(call(ps2_syscalls::findAddressInRange, 0x80300000, 0x80300040, 0xA0100000), int64_t(int32_t(0x80300010)));
    // A start above the end makes an empty range, which answers 0.
    EXPECT_EQ(call(ps2_syscalls::findAddressInRange, 0x300040, 0x300000, 0x00100000), 0);
    EXPECT_EQ(call(ps2_syscalls::findAddressInRange, 0x300000, 0x300040, 0x12345678), 0);
}

TEST_F(MemoryCallsTest, FindAddressInRangeDoesNotWrapPastTheEndOfRdram) {
    // The value sits at address 0, where a search that wrapped at 0x02000000 would find it. The
    // second search proves that the last word of RDRAM is still examined.
    guest.write32(0, 0x0BADF00D);
    EXPECT_EQ(call(ps2_syscalls::findAddressInRange, 0x01FFFFF0, 0x02000010, 0x0BADF00D), 0);
    guest.write32(0x01FFFFFC, 0x0BADF00D);
    EXPECT_EQ(call(ps2_syscalls::findAddressInRange, 0x01FFFFF0, 0x02000010, 0x0BADF00D), 0x01FFFFFC);
}

TEST(BootModes, RecordsAreBuiltOnTheFirstQueryAndLookedUpByTheLowByte) {
    GuestHarness guest;
    BootModeRecords records;
    // The records take 0x60 bytes, six of 16 bytes each. They are filled with 0xEE first so that
    // the zero words checked below must have been written by the build.
    const uint32_t area = ps2_syscalls::rpcPoolBase() + 0x7000;
    std::memset(guest.rdram() + area, 0xEE, 0x60);
    // Mode 2 has no record, and the answer is 0 instead of an address.
    EXPECT_EQ(records.query(guest.rdram(), 2), 0u);
    // Only the low byte selects: 0x103 gives mode 3, the second record, at offset 0x10.
    EXPECT_EQ(records.query(guest.rdram(), 0x103), area + 0x10);
    EXPECT_EQ(guest.read32(area + 0x10), 0x01030000u);
    for (uint32_t word = 1; word < 4; ++word) EXPECT_EQ(guest.read32(area + 0x10 + 4 * word), 0u);
    // The mode number stands in bits 16 to 23 of a record's first word. Modes 3 and 5 also have
    // bit 24 set. Records follow the order of the modes array, so the skipped mode 2 leaves no
    // gap.
    const uint32_t firstWords[] = {0x00010000, 0x01030000, 0x00040000, 0x01050000, 0x00060000, 0x00070000};
    const uint32_t modes[] = {1, 3, 4, 5, 6, 7};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(records.query(guest.rdram(), modes[i]), area + 0x10 * i);
        EXPECT_EQ(guest.read32(area + 0x10 * i), firstWords[i]);
    }
    // Built once: a later query leaves the records as the game changed them.
    guest.write32(area, 0x12345678);
    EXPECT_EQ(records.query(guest.rdram(), 1), area);
    EXPECT_EQ(guest.read32(area), 0x12345678u);

    BootModeRecords withoutMemory;
    EXPECT_EQ(withoutMemory.query(nullptr, 3), 0u);
}

class MainThreadCallsTest : public SchedulerTest {
protected:
    // Needs start() to have run, since the call works on the current thread. The arguments are gp,
    // stack base and stack size, and the answer is the initial stack pointer.
    int64_t setupThread(uint32_t gp, uint32_t stack, uint32_t size) {
        R5900Context& ctx = guest.ctx();
        ctx.gpr[kRegA0].u64[0] = gp;
        ctx.gpr[kRegA1].u64[0] = stack;
        ctx.gpr[kRegA2].u64[0] = size;
        ps2_syscalls::SetupThread(guest.rdram(), &ctx, &guest.runtime());
        return ctx.gpr[kRegV0].s64[0];
    }
};

TEST_F(MainThreadCallsTest, SetupThreadAnswersTheStackTopAndRecordsTheMainThreadsStack) {
    guest.ctx().gpr[kRegGp].u64[0] = 0x11110;
    start();
    EXPECT_EQ(setupThread(0x80456780, 0x01FF8000, 0x8000), 0x02000000);
    // The register gets gp sign-extended to 64 bits, while the thread record keeps the 32-bit
    // value.
    EXPECT_EQ(guest.ctx().gpr[kRegGp].u64[0], 0xFFFFFFFF80456780ull);
    const EeThread& main = *scheduler().findThread(1);
    EXPECT_EQ(main.stack, 0x01FF8000u);
    EXPECT_EQ(main.stackSize, 0x8000u);
    EXPECT_EQ(main.gp, 0x80456780u);

    EXPECT_EQ(setupThread(0, 0x01FF8004, 0x100), 0x01FF8100);  // rounded down to 16
    EXPECT_EQ(guest.ctx().gpr[kRegGp].u64[0], 0xFFFFFFFF80456780ull);  // gp 0 keeps the caller's
    EXPECT_EQ(setupThread(0, 0x00400000, 0xFFFFFFF0), 0x00400000);  // a negative size counts as 0
    EXPECT_EQ(scheduler().findThread(1)->stackSize, 0u);
}

TEST_F(MainThreadCallsTest, SetupThreadWithoutAStackTakesTheCallersOrTheTopOfRdram) {
    start();
    guest.ctx().gpr[kRegSp].u64[0] = 0x01FFFF38;
    // Stack 0 means the caller keeps its own stack, so the answer is sp rounded down to 16,
    // 0x01FFFF38 to 0x01FFFF30, and the size plays no part in it.
    EXPECT_EQ(setupThread(0, 0, 0x8000), 0x01FFFF30);
    EXPECT_EQ(scheduler().findThread(1)->stack, 0u);

    // Stack 0xFFFFFFFF places the stack at the end of RDRAM: 0x02000000 - 0x1001 = 0x01FFEFFF,
    // rounded down to 0x01FFEFF0. The recorded size stays unrounded.
    EXPECT_EQ(setupThread(0, 0xFFFFFFFF, 0x1001), 0x01FFEFF0);
    EXPECT_EQ(scheduler().findThread(1)->stack, 0x01FFEFF0u);
    EXPECT_EQ(scheduler().findThread(1)->stackSize, 0x1001u);
    // A size equal to the whole of RDRAM leaves no room below the end, and a size of 0 asks for
    // none. Both answer the end of RDRAM itself.
    EXPECT_EQ(setupThread(0, 0xFFFFFFFF, 0x2000000), 0x02000000);
    EXPECT_EQ(setupThread(0, 0xFFFFFFFF, 0), 0x02000000);
}

class ExitHandlerTest : public SchedulerTest {};

TEST_F(ExitHandlerTest, RegisterExitHandlerAppendsToTheCurrentThreadsList) {
    start();
    R5900Context& ctx = guest.ctx();
    // A null handler is refused with -1 and must leave no entry in the thread's list.
    ctx.gpr[kRegA0].u64[0] = 0;
    ctx.gpr[kRegA1].u64[0] = 7;
    ps2_syscalls::RegisterExitHandler(guest.rdram(), &ctx, &guest.runtime());
    EXPECT_EQ(ctx.gpr[kRegV0].s64[0], -1);
    EXPECT_TRUE(guest.runtime().takeThreadExitHandlers(1).empty());

    for (uint32_t handler : {0x100400u, 0x100500u}) {
        ctx.gpr[kRegA0].u64[0] = handler;
        // Each argument differs from its handler, so a swapped or shared field would be noticed.
        // The list comes back in order of registration.
        ctx.gpr[kRegA1].u64[0] = handler + 1;
        ps2_syscalls::RegisterExitHandler(guest.rdram(), &ctx, &guest.runtime());
        EXPECT_EQ(ctx.gpr[kRegV0].s64[0], 0);
    }
    const std::vector<ThreadExitHandler> handlers = guest.runtime().takeThreadExitHandlers(1);
    ASSERT_EQ(handlers.size(), 2u);
    EXPECT_EQ(handlers[0].handler, 0x100400u);
    EXPECT_EQ(handlers[0].argument, 0x100401u);
    EXPECT_EQ(handlers[1].handler, 0x100500u);
}

}  // namespace
}  // namespace vektest
