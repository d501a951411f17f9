/*
 * Drives the runtime's exception entry, slow memory accesses and TLB instructions on one guest
 * context, then reads back its registers. A refused memory or TLB operation shows up as guest
 * state: a code in Cause, the faulting instruction's address in EPC and pc at a vector. A syscall
 * in a delay slot ends in a C++ exception instead. The context carries over between the steps of a
 * test, so some tests reset it to keep an old code from passing for a new one.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/runtime/guest_harness.h"

namespace {

// Bits of the COP0 registers: EXL marks an exception being handled, BEV selects the other set of
// vectors, and BD in Cause says that the exception hit a delay slot.
constexpr uint32_t kStatusExl = 1u << 1;
constexpr uint32_t kStatusBev = 1u << 22;
constexpr uint32_t kCauseBd = 1u << 31;

// The exception code sits in bits 2 to 6 of Cause, so a field of 0x30 reads as code 12.
uint32_t excCode(const R5900Context& ctx) { return (ctx.cop0[kCop0Cause] >> 2) & 0x1F; }

using GuestExceptions = vektest::GuestTest;

// With BEV clear, code 2 goes to 0x80000000 and the other codes tried here go to 0x80000080. In a
// delay slot EPC takes branchPc, so that the branch runs again on return.
TEST_F(GuestExceptions, ExceptionEntryRecordsEpcCauseAndVector) {
    struct Case {
        uint32_t code;
        bool inDelaySlot;
        bool bev;
        uint32_t epc;
        uint32_t vector;
    };
    const Case cases[] = {
        {12, false, false, 0x100040, 0x80000080},
        {2, false, false, 0x100040, 0x80000000},
        {4, true, false, 0x100038, 0x80000080},  // EPC is the branch, BD set
        {2, false, true, 0x100040, 0xBFC00200},
        {9, true, true, 0x100038, 0xBFC00200},
    };
    for (const Case& c : cases) {
        R5900Context& ctx = guest.ctx();
        // Without this reset, a BEV bit set by one row would change the vector of the next.
        ctx.resetToFresh();
        ctx.pc = 0x100040;
        ctx.branchPc = 0x100038;
        ctx.inDelaySlot = c.inDelaySlot;
        // 0x7C sets every bit of the code field, so a new code merely ORed in would still read as
        // 31.
        ctx.cop0[kCop0Cause] = 0x7C | 0x300;  // an old code, and IP bits that stay
        if (c.bev) ctx.cop0[kCop0Status] |= kStatusBev;
        guest.runtime().raiseGuestException(&ctx, c.code);
        EXPECT_EQ(ctx.cop0[kCop0EPC], c.epc) << "code " << c.code;
        EXPECT_EQ(excCode(ctx), c.code);
        EXPECT_EQ((ctx.cop0[kCop0Cause] & kCauseBd) != 0, c.inDelaySlot);
        EXPECT_EQ(ctx.cop0[kCop0Cause] & 0x300u, 0x300u);
        EXPECT_TRUE(ctx.cop0[kCop0Status] & kStatusExl);
        EXPECT_EQ(ctx.pc, c.vector);
        // The flag has to be cleared on entry, or the handler's first instruction would count as
        // sitting in a delay slot.
        EXPECT_EQ(ctx.inDelaySlot, 0);
    }
}

// The break sets EXL and an EPC of 0x100010. The trap then replaces both the code, now 13, and
// EPC, now 0x100020.
TEST_F(GuestExceptions, EpcIsWrittenEvenWithExlAlreadySet) {
    R5900Context& ctx = guest.ctx();
    ctx.pc = 0x100010;
    guest.runtime().raiseBreak(guest.rdram(), &ctx);
    ctx.pc = 0x100020;
    guest.runtime().raiseTrap(guest.rdram(), &ctx);
    EXPECT_EQ(ctx.cop0[kCop0EPC], 0x100020u);
    EXPECT_EQ(excCode(ctx), 13u);
}

// A 16-bit store needs an even address. The fault raises code 5, and the checks on the scratchpad
// bytes show that no part of 0xBEEF was stored before it was noticed.
TEST_F(GuestExceptions, FaultingSlowPathWriteBecomesAddressErrorWithExactEpc) {
    R5900Context& ctx = guest.ctx();
    ctx.pc = 0x100124;  // the generated code stores the faulting instruction's address
    guest.runtime().guestWrite16(guest.rdram(), &ctx, 0x70000001, 0xBEEF);  // unaligned scratchpad store
    EXPECT_EQ(excCode(ctx), 5u);
    EXPECT_EQ(ctx.cop0[kCop0EPC], 0x100124u);
    EXPECT_EQ(ctx.pc, 0x80000080u);
    EXPECT_EQ(guest.runtime().memory.getScratchpad()[0], 0);
    EXPECT_EQ(guest.runtime().memory.getScratchpad()[1], 0);
}

// The generated code receives a value even when the read faults, and that value is zero in full.
// 0x70000008 is aligned to 8 bytes but not to the 16 that a 128-bit read needs.
TEST_F(GuestExceptions, FaultingSlowPathReadsAnswerZero) {
    R5900Context& ctx = guest.ctx();
    ctx.pc = 0x100200;
    GuestReg128 value = guest.runtime().guestRead128(guest.rdram(), &ctx, 0x70000008);  // unaligned
    EXPECT_EQ(value.u64[0], 0u);
    EXPECT_EQ(value.u64[1], 0u);
    EXPECT_EQ(excCode(ctx), 4u);
    EXPECT_EQ(ctx.cop0[kCop0EPC], 0x100200u);

    // The first read left code 4 behind; without the reset the second check would pass even if
    // nothing were raised.
    ctx.resetToFresh();
    EXPECT_EQ(guest.runtime().guestRead32(guest.rdram(), &ctx, 0xC0000000), 0u);  // TLB miss
    EXPECT_EQ(excCode(ctx), 4u);
}

TEST_F(GuestExceptions, SuccessfulSlowPathAccessRaisesNothing) {
    R5900Context& ctx = guest.ctx();
    guest.runtime().guestWrite32(guest.rdram(), &ctx, 0x70000010, 0x12345678);
    EXPECT_EQ(guest.runtime().guestRead32(guest.rdram(), &ctx, 0x70000010), 0x12345678u);
    EXPECT_EQ(ctx.cop0[kCop0Status] & kStatusExl, 0u);
    EXPECT_EQ(ctx.cop0[kCop0Cause], 0u);
}

// An interrupt still pending after a write shows that the write did not deliver it. The 64-bit and
// 16-bit stores leave 2 in the list, and the 32-bit store empties it.
TEST_F(GuestExceptions, OnlyA32BitWriteDeliversPendingInterrupts) {
    GuestMemory& memory = guest.runtime().memory;
    R5900Context& ctx = guest.ctx();
    memory.addPendingInterrupt(2);
    guest.runtime().guestWrite64(guest.rdram(), &ctx, 0x70000000, 1);
    guest.runtime().guestWrite16(guest.rdram(), &ctx, 0x70000000, 1);
    EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{2});

    memory.addPendingInterrupt(2);
    guest.runtime().guestWrite32(guest.rdram(), &ctx, 0x70000000, 1);
    EXPECT_TRUE(memory.takePendingInterrupts().empty());

    memory.addPendingInterrupt(2);
    // The address is odd, so the store fails before it gets to the delivery step.
    guest.runtime().guestWrite32(guest.rdram(), &ctx, 0x70000001, 1);  // faults: nothing delivered
    EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{2});
}

TEST_F(GuestExceptions, SyscallInADelaySlotIsRefusedWithItsText) {
    R5900Context& ctx = guest.ctx();
    ctx.inDelaySlot = 1;
    try {
        guest.runtime().handleSyscall(guest.rdram(), &ctx, 0);
        // Reached only if the call returns normally, which fails the test.
        FAIL() << "no error thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Attempted to execute a syscall inside a branch delay slot! This breaks the atomic basic "
                     "block model and is structurally unsupported by the emulator.");
    }
}

// The index is cut to six bits first, so 0x41 selects entry 1. 48 survives the mask but lies past
// the last entry, 47, and raises code 10 without writing.
TEST_F(GuestExceptions, TlbWriteIndexedMasksTheIndexAndRefusesFromEntry48) {
    R5900Context& ctx = guest.ctx();
    GuestMemory& memory = guest.runtime().memory;
    // The low 12 bits are not part of the page number, so the entry holds 0xC0000000.
    ctx.cop0[kCop0EntryHi] = 0xC0000ABC;
    ctx.cop0[kCop0EntryLo0] = (0x00100u << 6) | 2;  // frame 0x100, valid
    ctx.cop0[kCop0PageMask] = 0;

    ctx.cop0[kCop0Index] = 0x41;
    guest.runtime().tlbWriteIndexed(guest.rdram(), &ctx);
    EXPECT_EQ(ctx.cop0[kCop0Status] & kStatusExl, 0u);
    GuestTlbEntry entry;
    ASSERT_TRUE(memory.tlbRead(1, entry));
    EXPECT_EQ(entry.virtualPage, 0xC0000000u);
    EXPECT_EQ(entry.frameNumber, 0x100u);
    EXPECT_TRUE(entry.valid);
    // Frame 0x100 shifted left by 12 gives 0x100000, and the page offset 0xABC is added to it.
    EXPECT_EQ(memory.translateAddress(0xC0000ABC), 0x100ABCu);

    ctx.cop0[kCop0Index] = 48;
    ctx.cop0[kCop0EntryHi] = 0xD0000000;
    guest.runtime().tlbWriteIndexed(guest.rdram(), &ctx);
    EXPECT_EQ(excCode(ctx), 10u);
    // A miss here shows that the refused write left no entry behind.
    EXPECT_EQ(memory.tlbProbe(0xD0000000), -1);
}

TEST_F(GuestExceptions, TlbReadAndProbeReflectTheEntries) {
    R5900Context& ctx = guest.ctx();
    GuestMemory& memory = guest.runtime().memory;
    ASSERT_TRUE(memory.tlbWrite(5, 0xC0200000, 0x345, 0x6000, true));

    ctx.cop0[kCop0Index] = 5;
    // A read replaces just the fields an entry holds. The low 12 bits of EntryHi keep 0x123, and
    // EntryLo0 keeps its bits outside the frame number and the valid bit, which is what the mask
    // 0xFC00003D selects.
    ctx.cop0[kCop0EntryHi] = 0x123;
    ctx.cop0[kCop0EntryLo0] = 0xFFFFFFFF;
    guest.runtime().tlbRead(guest.rdram(), &ctx);
    EXPECT_EQ(ctx.cop0[kCop0EntryHi], 0xC0200123u);
    EXPECT_EQ(ctx.cop0[kCop0EntryLo0], 0xFC00003Du | (0x345u << 6) | 2u);
    EXPECT_EQ(ctx.cop0[kCop0PageMask], 0x6000u);

    ctx.cop0[kCop0EntryHi] = 0xC0200000;
    // Bit 31 of Index marks a miss. It is set beforehand so that the hit has to clear it.
    ctx.cop0[kCop0Index] = 0x80000000;
    guest.runtime().tlbProbe(guest.rdram(), &ctx);
    EXPECT_EQ(ctx.cop0[kCop0Index], 5u);
    ctx.cop0[kCop0EntryHi] = 0xE0000000;
    guest.runtime().tlbProbe(guest.rdram(), &ctx);
    // A miss sets bit 31 and keeps the index of the earlier hit, hence 0x80000005.
    EXPECT_EQ(ctx.cop0[kCop0Index], 0x80000005u);

    ctx.cop0[kCop0Index] = 50;
    guest.runtime().tlbRead(guest.rdram(), &ctx);
    EXPECT_EQ(excCode(ctx), 10u);
}

// The entry used is the larger of Random and Wired, and it is recorded in Index. Random then
// counts down, and wraps to 47 once the floor has been used: 47 is followed by 46, and 4 by 47.
TEST_F(GuestExceptions, TlbWriteRandomKeepsAboveTheWiredFloor) {
    R5900Context& ctx = guest.ctx();
    ctx.cop0[kCop0EntryHi] = 0xC0000000;
    ctx.cop0[kCop0EntryLo0] = 2;
    ctx.cop0[kCop0Wired] = 4;
    ctx.cop0[kCop0Random] = 47;
    guest.runtime().tlbWriteRandom(guest.rdram(), &ctx);
    EXPECT_EQ(ctx.cop0[kCop0Index] & 0x3F, 47u);
    EXPECT_EQ(ctx.cop0[kCop0Random], 46u);

    ctx.cop0[kCop0Random] = 2;  // below the wired floor: the floor is used
    guest.runtime().tlbWriteRandom(guest.rdram(), &ctx);
    EXPECT_EQ(ctx.cop0[kCop0Index] & 0x3F, 4u);
    EXPECT_EQ(ctx.cop0[kCop0Random], 47u);
}

TEST_F(GuestExceptions, FinishEretClearsTheTwoWordsAfterCop0) {
    R5900Context& ctx = guest.ctx();
    ctx.eretScratch[0] = 7;
    ctx.eretScratch[1] = 9;
    // pc is set beforehand because finishEret must leave it alone.
    ctx.pc = 0x100300;
    guest.runtime().finishEret(guest.rdram(), &ctx);
    EXPECT_EQ(ctx.eretScratch[0], 0u);
    EXPECT_EQ(ctx.eretScratch[1], 0u);
    EXPECT_EQ(ctx.pc, 0x100300u);
}

}  // namespace
