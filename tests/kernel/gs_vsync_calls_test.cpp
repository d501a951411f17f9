// GS display-mode and IMR calls, the vsync words, SetSyscall and the wait
// for the next vsync.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/gs_vsync_calls.h"
#include "kernel/kernel_call_handlers.h"
#include "tests/kernel/vsync_wait_notes.h"
#include "tests/support/kernel/scheduler_fixture.h"

namespace vektest {
namespace {

// The waiting functions are entered at kSyncPc or kArmPc and set pc to kAfterSyncPc, where the
// thread goes on once the wait has ended.
constexpr uint32_t kSyncPc = 0x100300;
constexpr uint32_t kAfterSyncPc = 0x100310;
constexpr uint32_t kArmPc = 0x100320;

class GsCallsTest : public GuestTest {
protected:
    GsPrivilegedRegisters& gs() { return guest.runtime().memory.gsPrivileged; }
    // Loads the low 64 bits of a0 to a2, where an argument left out becomes 0, and runs the
    // handler on the harness's own context. The returned reference is that same context, so it
    // also shows the results of later calls.
    R5900Context& call(void (*handler)(uint8_t*, R5900Context*, PS2Runtime*), uint64_t a0 = 0, uint64_t a1 = 0,
                       uint64_t a2 = 0) {
        R5900Context& ctx = guest.ctx();
        ctx.gpr[kRegA0].u64[0] = a0;
        ctx.gpr[kRegA1].u64[0] = a1;
        ctx.gpr[kRegA2].u64[0] = a2;
        handler(guest.rdram(), &ctx, &guest.runtime());
        return ctx;
    }
};

// SMODE2 is built from bit 0 of the first argument and bit 0 of the third shifted up by one, so 1
// and 1 give 3. PMODE gains bit 0 when neither of its two low bits is set.
TEST_F(GsCallsTest, GsSetCrtSetsSmode2AndSwitchesReadCircuit1OnWhenNoneIs) {
    // The old bits must all disappear, which shows that the register is replaced and not merged.
    gs().store(kGsSmode2, 0xFFFF0000FFFF0000ull);
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(ps2_syscalls::GsSetCrt, 1, 2, 1).gpr[kRegV0].u64[0], 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PS2 GsSetCrt: interlaced=1, videoMode=2, frameMode=1\n");
    EXPECT_EQ(gs().load(kGsSmode2), 3u);
    EXPECT_EQ(gs().load(kGsPmode), 1u);

    // With the second read circuit already on, PMODE has to stay at 2.
    gs().store(kGsPmode, 2);
    call(ps2_syscalls::GsSetCrt, 0, 3, 0);
    EXPECT_EQ(gs().load(kGsSmode2), 0u);
    EXPECT_EQ(gs().load(kGsPmode), 2u);
    // 0x100 has both low bits clear, so bit 0 is added and the other bits are kept: 0x101.
    gs().store(kGsPmode, 0x100);
    call(ps2_syscalls::GsSetCrt, 3, 0, 2);  // only bit 0 of each mode counts
    EXPECT_EQ(gs().load(kGsSmode2), 1u);
    EXPECT_EQ(gs().load(kGsPmode), 0x101u);
}

// v0 carries the whole old 64-bit value and v1 repeats its upper half, so 0x1234567800007F00 puts
// 0x12345678 in v1.
TEST_F(GsCallsTest, GsPutImrAnswersTheOldImrInV0AndV1AndGsGetImrTheNewOne) {
    gs().store(kGsImr, 0x1234567800007F00ull);
    R5900Context& ctx = call(ps2_syscalls::GsPutIMR, 0x0000FF00);
    EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0x1234567800007F00ull);
    EXPECT_EQ(ctx.gpr[kRegV1].u64[0], 0x12345678u);
    EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);
    // This call passes a0 as 0, so reading back 0xFF00 also shows that the getter stores nothing.
    call(ps2_syscalls::GsGetIMR);
    EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0xFF00u);
    EXPECT_EQ(ctx.gpr[kRegV1].u64[0], 0u);

    // All 64 bits of a0 reach IMR.
    call(ps2_syscalls::GsPutIMR, 0xAB0000000000FF00ull);
    EXPECT_EQ(gs().load(kGsImr), 0xAB0000000000FF00ull);
    ctx.pc = 0x100;
    // The log prints the low 32 bits of ra, so the upper ones set here must not appear in the
    // text.
    ctx.gpr[kRegRa].u64[0] = 0xFFFFFFFF00200000ull;
    testing::internal::CaptureStdout();
    call(ps2_syscalls::GsGetIMR);
    EXPECT_EQ(ctx.gpr[kRegV1].u64[0], 0xAB000000u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PS2 GsGetIMR: Returning IMR=0xab0000000000ff00 pc=0x100 ra=0x200000\n");
    testing::internal::CaptureStdout();
    // The i-variant logs under the same GsPutIMR name. The pc and ra in its line are still those
    // set above.
    call(ps2_syscalls::iGsPutIMR, 0x5, 0x6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PS2 GsPutIMR:  new=0x5 a0_64=0x5 a0_32=0x5 a1_32=0x6 pc=0x100 ra=0x200000\n");
}

TEST_F(GsCallsTest, WithoutARuntimeTheImrCallsAnswerZero) {
    R5900Context& ctx = guest.ctx();
    ctx.gpr[kRegA0].u64[0] = 0xFF00;
    // With a null runtime there are no GS registers to reach: the answer is 0, and the 0xFF00 in
    // a0 must not arrive in the harness's IMR.
    ps2_syscalls::GsPutIMR(guest.rdram(), &ctx, nullptr);
    EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0u);
    ps2_syscalls::GsGetIMR(guest.rdram(), &ctx, nullptr);
    EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0u);
    EXPECT_EQ(gs().load(kGsImr), 0u);
}

TEST_F(GsCallsTest, GsSetVideoModeOnlyLogs) {
    // The preset 0x77 must survive, since this call writes no result.
    guest.ctx().gpr[kRegV0].u64[0] = 0x77;
    testing::internal::CaptureStdout();
    call(ps2_syscalls::GsSetVideoMode, 0x1C);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PS2 GsSetVideoMode: mode=0x1c\n");
    EXPECT_EQ(guest.ctx().gpr[kRegV0].u64[0], 0x77u);
}

// An override lives in two places that must agree: the runtime's lookup and a table of words in
// guest memory at 0x11F80, indexed by call number. Call 64 has its word at 0x11F80 + 0x100 =
// 0x12080. A handler of 0 removes the override and zeroes the word.
TEST_F(GsCallsTest, SetSyscallInstallsAndRemovesAnOverride) {
    guest.ctx().gpr[kRegV0].u64[1] = 0x99;
    EXPECT_EQ(call(ps2_syscalls::SetSyscall, 64, 0x100400).gpr[kRegV0].u64[1], 0u);
    uint32_t handler = 0;
    EXPECT_TRUE(guest.runtime().findSyscallOverride(64, handler));
    EXPECT_EQ(handler, 0x100400u);
    EXPECT_EQ(guest.read32(0x11F80 + 4 * 64), 0x100400u);

    call(ps2_syscalls::SetSyscall, 64, 0);
    EXPECT_EQ(guest.ctx().gpr[kRegV0].u64[0], 0u);
    EXPECT_FALSE(guest.runtime().findSyscallOverride(64, handler));
    EXPECT_EQ(guest.read32(0x11F80 + 4 * 64), 0u);
}

class VSyncCallsTest : public SchedulerTest {
protected:
    // Returns v0 as signed, so that a refusal reads as -1.
    int64_t setVSyncFlag(uint32_t flag, uint32_t counter) {
        R5900Context& ctx = guest.ctx();
        ctx.gpr[kRegA0].u64[0] = flag;
        ctx.gpr[kRegA1].u64[0] = counter;
        ps2_syscalls::SetVSyncFlag(guest.rdram(), &ctx, &guest.runtime());
        return ctx.gpr[kRegV0].s64[0];
    }
};


TEST_F(VSyncCallsTest, SetVSyncFlagRefusesWordsThatAreNotAlignedRecords) {
    start();
    // The pattern covers 0x1000 to 0x200F, both the flag word and the counter record, so a write
    // to either one shows.
    std::memset(guest.rdram() + 0x1000, 0x5A, 0x1010);
    // Both addresses are checked before either word is written: the valid flag at 0x1000 keeps its
    // pattern because the counter is refused.
    EXPECT_EQ(setVSyncFlag(0x1000, 0x2004), -1);  // counter not 8-aligned
    EXPECT_EQ(guest.read32(0x1000), 0x5A5A5A5Au);  // nothing armed or cleared
    EXPECT_EQ(setVSyncFlag(0x1002, 0), -1);
    EXPECT_EQ(setVSyncFlag(0x1000, 0x02000000), -1);  // outside guest memory
    // 0x01FFFFFC is the last aligned word of the 32 MB, and its four bytes still fit. An address
    // of 0 means that the word is not wanted, so the counter is left out here.
    EXPECT_EQ(setVSyncFlag(0x01FFFFFC, 0), 0);
    EXPECT_EQ(setVSyncFlag(0x1000, 0), 0);
    EXPECT_EQ(guest.read32(0x1000), 0u);
    EXPECT_EQ(guest.read32(0x2008), 0x5A5A5A5Au);
    // The counter record is 8 bytes long, so arming it clears 0x2008 and 0x200C.
    EXPECT_EQ(setVSyncFlag(0, 0x2008), 0);
    EXPECT_EQ(guest.read32(0x2008), 0u);
    EXPECT_EQ(guest.read32(0x200C), 0u);
}

// The result handed to waitNextVSync. It is a global because the guest functions have a fixed
// signature, and each test sets it before run().
int32_t gSyncResult = 1;

// Arms the words at vsync 0 and then waits for the next vsync.
void armThenSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    ctx->gpr[kRegA0].u64[0] = kVSyncFlagWord;
    ctx->gpr[kRegA1].u64[0] = kVSyncCounterWord;
    ps2_syscalls::SetVSyncFlag(rdram, ctx, runtime);
    w.note("armed " + vsyncWords(*runtime));
    // pc has to name the resume address before the wait, because the thread goes on from there and
    // not from the line after the call.
    ctx->pc = kAfterSyncPc;
    ps2_syscalls::waitNextVSync(rdram, ctx, runtime, gSyncResult);
}

void syncOnly(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->pc = kAfterSyncPc;
    ps2_syscalls::waitNextVSync(rdram, ctx, runtime, gSyncResult);
}

// The words are filled with ones first, so "armed 0 0" shows that arming clears them. The vblank
// then writes 1 to the flag and the count, also 1, to the counter, and the woken thread finds both
// in place with its v0 of 1.
TEST_F(VSyncCallsTest, TheArmedWordsAreWrittenAtTheNextVblankThatEndsTheWait) {
    guest.registerFunction(kArmPc, armThenSync);
    guest.registerFunction(kAfterSyncPc, noteAfterVSyncWait);
    gSyncResult = 1;
    std::memset(guest.rdram() + kVSyncFlagWord, 0xFF, 4);
    std::memset(guest.rdram() + kVSyncCounterWord, 0xFF, 8);
    start();
    addThread(2, 10, kArmPc);
    run();
    EXPECT_EQ(log, (std::vector<std::string>{"armed 0 0", "count 1 v0 1 words 1 1"}));
}

// At count 1 the parity answer is 0, where a result of 1 would have been passed through. Nothing
// was armed, so the words stay 0 across the vblank.
TEST_F(VSyncCallsTest, ANegativeResultAnswersTheFieldParityOfTheCount) {
    guest.registerFunction(kSyncPc, syncOnly);
    guest.registerFunction(kAfterSyncPc, noteAfterVSyncWait);
    gSyncResult = -1;
    start();
    addThread(2, 10, kSyncPc);
    run();
    EXPECT_EQ(log, (std::vector<std::string>{"count 1 v0 0 words 0 0"}));
}

}  // namespace
}  // namespace vektest
