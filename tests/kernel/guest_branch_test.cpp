/*
 * Runs small hand-written guest functions through the runtime's branch entry points and checks the
 * answer, pc and ra that a branch leaves. A call that answers true lets the caller carry on in its
 * own host frame; false means it must return at once, with pc telling the dispatcher where to go
 * next. The chain tests follow both paths and record their steps in a shared trace. The later
 * tests take single branches: callee outcomes, stop requests, and targets without a registered
 * function, where a policy number decides the result and one report is written until it is
 * rearmed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/ee_scheduler.h"
#include "runtime/guest_function_table.h"
#include "tests/support/kernel/guest_calls.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

using vektest::guestJal;
using vektest::guestJump;
using vektest::guestReturn;

// A call chain A -> B -> C in the generated form. Each caller keeps its ra on
// the guest stack and has a resume point after its JAL; C either returns
// (nesting on the host stack) or jumps to D, which unwinds the host stack so
// that the returns reach their callers through the resume points.
constexpr uint32_t kA = 0x100100, kASite = 0x100110, kAResume = 0x100118;
// A resume point is the call site plus 8, past the JAL and its delay slot: 0x100210 + 8 =
// 0x100218. A resume constant that broke this rule would never match the ra that the call sets.
constexpr uint32_t kB = 0x100200, kBSite = 0x100210, kBResume = 0x100218;
constexpr uint32_t kC = 0x100300, kCSite = 0x100310;
constexpr uint32_t kD = 0x100400;
// No function is registered here. It is the ra that A starts with, so reaching it means the whole
// chain has returned.
constexpr uint32_t kExit = 0x100800;

std::vector<std::string> gTrace;
// The fixture does not reset this flag, so each chain test must set it before running.
bool gCJumpsAway = false;

// Moves sp down by 16, which keeps the stack aligned to 16 bytes, and stores the low word of ra.
// The guest address serves directly as an offset into rdram, so sp must be a plain RDRAM address.
void pushRa(uint8_t* rdram, R5900Context* ctx) {
    ctx->gpr[kRegSp].u64[0] -= 16;
    const uint32_t sp = ctx->u32(kRegSp);
    std::memcpy(rdram + sp, &ctx->gpr[kRegRa].u32[0], 4);
}

// Must mirror pushRa exactly, or the caller's own popRa would read the wrong slot. The cast to
// signed follows a 32-bit MIPS load, which sign-extends into the register.
void popRa(uint8_t* rdram, R5900Context* ctx) {
    uint32_t ra = 0;
    std::memcpy(&ra, rdram + ctx->u32(kRegSp), 4);
    ctx->setReg32(kRegRa, static_cast<int32_t>(ra));
    ctx->gpr[kRegSp].u64[0] += 16;
}

// pc selects the way in: the entry address takes the default branch, and the resume address skips
// straight to the part after the call. The nested path gets to the same part by falling through,
// so the frame is popped once on either path.
void functionA(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default:
            pushRa(rdram, ctx);
            gTrace.push_back("A");
            // After false, pc already names the next address to run. Touching pc, ra or the stack
            // here would spoil the state that the dispatcher goes on with.
            if (!guestJal(rdram, ctx, runtime, kASite, kB)) return;
            [[fallthrough]];
        case kAResume:
            gTrace.push_back("A'");
            popRa(rdram, ctx);
            guestReturn(ctx);
    }
}

void functionB(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default:
            // On entry ra holds kAResume. It has to be saved before the JAL below, which
            // overwrites ra with kBResume.
            pushRa(rdram, ctx);
            gTrace.push_back("B");
            if (!guestJal(rdram, ctx, runtime, kBSite, kC)) return;
            [[fallthrough]];
        case kBResume:
            gTrace.push_back("B'");
            popRa(rdram, ctx);
            guestReturn(ctx);
    }
}

void functionC(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    gTrace.push_back("C");
    if (gCJumpsAway) {
        // A jump leaves ra alone, so it is still kBResume and D returns to B in place of C.
        guestJump(rdram, ctx, runtime, kCSite, kD);
        return;
    }
    guestReturn(ctx);
}

void functionD(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    gTrace.push_back("D");
    guestReturn(ctx);
}

class GuestBranchChain : public vektest::GuestTest {
protected:
    void SetUp() override {
        gTrace.clear();
        // A and B are registered at two addresses each. Without the second entry, a return after
        // unwinding would find no function at the resume point.
        for (uint32_t pc : {kA, kAResume}) guest.registerFunction(pc, &functionA);
        for (uint32_t pc : {kB, kBResume}) guest.registerFunction(pc, &functionB);
        guest.registerFunction(kC, &functionC);
        guest.registerFunction(kD, &functionD);
        guest.ctx().pc = kA;
        guest.ctx().setReg32(kRegRa, static_cast<int32_t>(kExit));
    }
};

// One dispatch is enough: A runs B and C inside its own host call, and each return sets pc to the
// ra its caller expects, so both JALs answer true.
TEST_F(GuestBranchChain, NestedCallsReturnOnTheHostStack) {
    gCJumpsAway = false;
    EXPECT_EQ(guest.runUntil(kExit), 1);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"A", "B", "C", "B'", "A'"}));
    EXPECT_EQ(guest.ctx().pc, kExit);
    EXPECT_EQ(guest.ctx().u32(kRegSp), vektest::GuestHarness::kInitialSp);
}

// C's jump leaves pc at kD and not at kBResume, so B's JAL answers false, and then A's does too.
// Both host frames are gone before D runs from the dispatcher. The frames on the guest stack
// remain, which is how B' and A' can still pop their ra.
TEST_F(GuestBranchChain, UnwoundCallsReturnThroughResumePoints) {
    gCJumpsAway = true;
    EXPECT_EQ(guest.runUntil(kExit), 4);  // A, then D, B's and A's resume points
    EXPECT_EQ(gTrace, (std::vector<std::string>{"A", "B", "C", "D", "B'", "A'"}));
    EXPECT_EQ(guest.ctx().pc, kExit);
    EXPECT_EQ(guest.ctx().u32(kRegSp), vektest::GuestHarness::kInitialSp);
}

// --- single calls ------------------------------------------------------------

constexpr uint32_t kSite = 0x100040;
constexpr uint32_t kCallee = 0x100500;
constexpr uint32_t kMissing = 0x100600;

// This callee returns to its host caller without setting pc, and that has to count as a normal
// return.
void leavesPcUnchanged(uint8_t*, R5900Context*, PS2Runtime*) {}
void endsTheThread(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = 0; }
void setsPcElsewhere(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = 0x100700; }

using GuestBranchCall = vektest::GuestTest;

// A callee that leaves pc alone is treated as returned, and pc becomes kSite + 8 = 0x100048. A pc
// of 0 or another address is kept as it is and answers false. In all three rows ra has been
// linked.
TEST_F(GuestBranchCall, CalleeOutcomesDecideTheResult) {
    struct Case {
        GuestFunction callee;
        bool result;
        uint32_t pc;
    };
    const Case cases[] = {
        {&leavesPcUnchanged, true, kSite + 8},
        {&endsTheThread, false, 0},
        {&setsPcElsewhere, false, 0x100700},
    };
    for (const Case& c : cases) {
        // Each round registers a different function at the same address, so the newest
        // registration has to win.
        guest.registerFunction(kCallee, c.callee);
        EXPECT_EQ(guestJal(guest.rdram(), &guest.ctx(), &guest.runtime(), kSite, kCallee), c.result);
        EXPECT_EQ(guest.ctx().pc, c.pc);
        EXPECT_EQ(guest.ctx().u32(kRegRa), kSite + 8);
    }
}

TEST_F(GuestBranchCall, StopRequestedInsideTheCalleeAnswersFalse) {
    guest.registerFunction(kCallee, [](uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
        runtime->requestStop();
        // This is a proper return, which would answer true by itself; the stop request is what
        // turns the answer to false.
        ctx->pc = ctx->u32(kRegRa);
    });
    testing::internal::CaptureStdout();
    EXPECT_FALSE(guestJal(guest.rdram(), &guest.ctx(), &guest.runtime(), kSite, kCallee));
    testing::internal::GetCapturedStdout();
}

// The jump just sets pc and leaves the call to the dispatcher. Had the callee run, pc would be 0.
TEST_F(GuestBranchCall, JumpToAFilledTargetAnswersFalseWithoutCalling) {
    guest.registerFunction(kCallee, &endsTheThread);
    EXPECT_FALSE(guest.runtime().guestBranch(guest.rdram(), &guest.ctx(), kCallee, kSite, 0,
                                             GuestBranchKind::DirectJump, "j"));
    EXPECT_EQ(guest.ctx().pc, kCallee);
}

// pc already points at the callee when the call is given up, so the dispatcher can still enter it
// later.
TEST_F(GuestBranchCall, ASchedulerAskingForTheStackStopsTheCallBeforeTheCallee) {
    guest.registerFunction(kCallee, &endsTheThread);
    testing::internal::CaptureStdout();
    guest.runtime().scheduler().requestStop();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(guestJal(guest.rdram(), &guest.ctx(), &guest.runtime(), kSite, kCallee));
    EXPECT_EQ(guest.ctx().pc, kCallee);  // the callee would have set 0
}

// --- missing targets -----------------------------------------------------------

size_t countReports(const std::string& text) {
    size_t count = 0;
    for (size_t at = text.find("[guest-branch:missing-target]"); at != std::string::npos;
         at = text.find("[guest-branch:missing-target]", at + 1)) {
        ++count;
    }
    return count;
}

// Policy 3 skips the call as if it had returned at kSite + 8. Policy 1 and the unassigned 7 answer
// false with pc on the missing target. Three calls and a jump miss here, and together they produce
// one report.
TEST_F(GuestBranchCall, MissingCallTargetFollowsThePolicyAndIsReportedOnce) {
    struct Case {
        int32_t policy;
        bool result;
        uint32_t pc;
    };
    // The order of the rows matters: the first miss is the one reported, so the text checked below
    // shows policy 3 and a DirectCall.
    const Case cases[] = {{3, true, kSite + 8}, {1, false, kMissing}, {7, false, kMissing}};
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        guest.runtime().setMissingBranchPolicy(c.policy);
        EXPECT_EQ(guestJal(guest.rdram(), &guest.ctx(), &guest.runtime(), kSite, kMissing), c.result);
        EXPECT_EQ(guest.ctx().pc, c.pc) << "policy " << c.policy;
    }
    guest.runtime().setMissingBranchPolicy(1);
    guestJump(guest.rdram(), &guest.ctx(), &guest.runtime(), kSite, kMissing);
    EXPECT_EQ(guest.ctx().pc, kMissing);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countReports(err), 1u) << err;
    EXPECT_NE(err.find("kind=DirectCall op=jal source=0x100040 target=0x100600 pc=0x100600 ra=0x100048"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(" policy=3 trace="), std::string::npos) << err;
    EXPECT_FALSE(guest.runtime().isStopRequested());

    guest.runtime().rearmMissingBranchReport();
    testing::internal::CaptureStderr();
    // The same jump was silent before; after rearming it is reported again.
    guestJump(guest.rdram(), &guest.ctx(), &guest.runtime(), kSite, kMissing);
    EXPECT_EQ(countReports(testing::internal::GetCapturedStderr()), 1u);
}

// Policy 0 leaves pc on the missing target like policy 1, but also asks the runtime to stop. The
// report goes to stderr and the stop notice to stdout, so both are captured.
TEST_F(GuestBranchCall, MissingCallTargetWithPolicyZeroStopsTheRun) {
    guest.runtime().setMissingBranchPolicy(0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(guestJal(guest.rdram(), &guest.ctx(), &guest.runtime(), kSite, kMissing));
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(guest.ctx().pc, kMissing);
    EXPECT_TRUE(guest.runtime().isStopRequested());
    EXPECT_NE(out.find("[vek] PS2Runtime::requestStop pc=0x"), std::string::npos);
}

// A miss in the dispatcher has no branch instruction behind it, so the report gives the source as
// 0x0 and the op as dispatch.
TEST_F(GuestBranchCall, DispatchMissReportsThroughTheStub) {
    guest.ctx().pc = kMissing;
    testing::internal::CaptureStderr();
    guest.dispatchOnce();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: No exact recompiled function for guest PC 0x100600"), std::string::npos);
    EXPECT_NE(err.find("[guest-branch:missing-target] kind=IndirectJump op=dispatch source=0x0 target=0x100600"),
              std::string::npos)
        << err;
    EXPECT_EQ(guest.ctx().pc, kMissing);
}

// Whether a block is readable is decided for all 16 bytes, but its words are peeked one by one. At
// 0x01FFFFF4 the block counts as unreadable although three words are shown, and the fourth prints
// as 0.
TEST_F(GuestBranchCall, ReportPeeksMemoryOnlyInsideRdram) {
    R5900Context& ctx = guest.ctx();
    // a0 12 bytes before the end of the 32 MB: three words readable, the
    // fourth past the end.
    ctx.setReg32(kRegA0, 0x01FFFFF4);
    guest.write32(0x01FFFFF4, 0x11);
    guest.write32(0x01FFFFF8, 0x22);
    guest.write32(0x01FFFFFC, 0x33);
    // s0 points at a block whose word at +4 holds the address of a record.
    ctx.setReg32(kRegS0, 0x2000);
    guest.write32(0x2004, 0x3000);
    guest.write32(0x3000, 0xAAAA);
    guest.write32(0x300C, 0xDDDD);

    testing::internal::CaptureStderr();
    // A null op name is printed as <unknown>.
    guest.runtime().reportMissingBranchTarget(guest.rdram(), &ctx, kMissing, kSite, GuestBranchKind::IndirectCall,
                                              nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("kind=IndirectCall op=<unknown>"), std::string::npos) << err;
    EXPECT_NE(err.find(" a0Readable=no a0[0]=0x11 a0[4]=0x22 a0[8]=0x33 a0[c]=0x0"), std::string::npos) << err;
    EXPECT_NE(err.find(" s0Readable=yes s0[0]=0x0 s0[4]=0x3000 s0[8]=0x0 s0[c]=0x0"), std::string::npos) << err;
    EXPECT_NE(err.find(" recordReadable=yes record[0]=0xaaaa record[4]=0x0 record[8]=0x0 record[c]=0xdddd"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(" vtableReadable=no vtbl[0]=0x0"), std::string::npos) << err;
    EXPECT_NE(err.find(" codeRegion=no policy=1 trace="), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    // The test sets no pc of its own; the report is what leaves it at the target.
    EXPECT_EQ(ctx.pc, kMissing);

    // Registers are not segment-masked: a KSEG0 address lies outside.
    ctx.setReg32(kRegA0, 0x80003000);
    guest.runtime().rearmMissingBranchReport();
    testing::internal::CaptureStderr();
    guest.runtime().reportMissingBranchTarget(guest.rdram(), &ctx, kMissing, kSite, GuestBranchKind::IndirectCall,
                                              "jalr");
    // Masking would turn 0x80003000 into 0x3000, where 0xAAAA is stored, so a printed 0x0 shows
    // that the register was used as it stands.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(" a0Readable=no a0[0]=0x0 "), std::string::npos);
}

}  // namespace
