// The syscall number table, the dispatcher with SetSyscall overrides, and the
// reporter of numbers without a handler.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "kernel/gs_vsync_calls.h"
#include "kernel/interrupt_calls.h"
#include "kernel/kernel_call_handlers.h"
#include "kernel/memory_boot_calls.h"
#include "kernel/osd_config.h"
#include "kernel/ps2_syscalls.h"
#include "kernel/sema_calls.h"
#include "kernel/syscall_table.h"
#include "tests/kernel/kernel_object_fixture.h"

namespace vektest {
namespace {

using namespace ps2_syscalls;

// clang-format off
const std::map<int32_t, GuestFunction> kExpectedTable = {
    {1, &ResetEE}, {2, &GsSetCrt}, {4, &ExitThread}, {35, &ExitThread},
    {16, &AddIntcHandler}, {17, &RemoveIntcHandler}, {18, &AddDmacHandler}, {19, &RemoveDmacHandler},
    {20, &EnableIntc}, {21, &DisableIntc}, {22, &EnableDmac}, {23, &DisableDmac},
    {-26, &iEnableIntc}, {-27, &iDisableIntc}, {-28, &iEnableDmac}, {-29, &iDisableDmac},
    {24, &SetAlarm}, {252, &SetAlarm}, {25, &CancelAlarm}, {254, &CancelAlarm},
    {-30, &iSetAlarm}, {-253, &iSetAlarm}, {-31, &iCancelAlarm}, {-255, &iCancelAlarm},
    {32, &CreateThread}, {33, &DeleteThread}, {34, &StartThread}, {36, &ExitDeleteThread},
    {37, &TerminateThread}, {-38, &TerminateThread},
    {41, &ChangeThreadPriority}, {-42, &iChangeThreadPriority},
    {43, &RotateThreadReadyQueue}, {-44, &iRotateThreadReadyQueue},
    {45, &ReleaseWaitThread}, {-46, &iReleaseWaitThread},
    {47, &GetThreadId}, {-47, &GetThreadId}, {48, &ReferThreadStatus}, {-49, &iReferThreadStatus},
    {50, &SleepThread}, {51, &WakeupThread}, {-52, &iWakeupThread},
    {53, &CancelWakeupThread}, {-54, &iCancelWakeupThread},
    {55, &SuspendThread}, {-56, &SuspendThread}, {57, &ResumeThread}, {-58, &ResumeThread},
    {60, &SetupThread}, {61, &SetupHeap}, {62, &EndOfHeap},
    {64, &CreateSema}, {65, &DeleteSema}, {-73, &iDeleteSema}, {66, &SignalSema}, {-67, &iSignalSema},
    {68, &WaitSema}, {69, &PollSema}, {-70, &iPollSema}, {71, &ReferSemaStatus}, {-72, &iReferSemaStatus},
    {74, &SetOsdConfigParam}, {75, &GetOsdConfigParam},
    {80, &CreateEventFlag}, {81, &DeleteEventFlag}, {82, &SetEventFlag}, {-83, &iSetEventFlag},
    {84, &ClearEventFlag}, {-85, &iClearEventFlag}, {86, &WaitEventFlag},
    {87, &PollEventFlag}, {-88, &iPollEventFlag}, {89, &ReferEventFlagStatus}, {-90, &iReferEventFlagStatus},
    {90, &Copy}, {91, &GetEntryAddress},
    {92, &EnableIntcHandler}, {-92, &EnableIntcHandler}, {93, &DisableIntcHandler}, {-93, &DisableIntcHandler},
    {94, &EnableDmacHandler}, {-94, &EnableDmacHandler}, {95, &DisableDmacHandler}, {-95, &DisableDmacHandler},
    {97, &EnableCache}, {98, &DisableCache}, {100, &FlushCache}, {-104, &iFlushCache},
    {110, &SetOsdConfigParam2}, {111, &GetOsdConfigParam2},
    {112, &GsGetIMR}, {-112, &iGsGetIMR}, {113, &GsPutIMR}, {-113, &iGsPutIMR},
    {115, &SetVSyncFlag}, {116, &SetSyscall},
    {124, &Deci2Call}, {-124, &Deci2Call},
    {127, &GetMemorySize}, {130, &InitTLB}, {131, &findAddressInRange}, {133, &SetMemoryMode},
};
// clang-format on

// The SIF DMA and register calls: bound at start-up by the layer above.
const std::set<int32_t> kUpperNumbers = {118, 119, 120, 121, 122};

// Checks the table from two sides: the list of bindings must equal kExpectedTable exactly, so a
// missing and an extra entry both fail, and the lookup by number must agree with it. Adding a
// syscall means changing the expected map and the two totals below.
TEST(SyscallTable, BindsEachNumberToItsHandlerAndNothingElse) {
    std::map<int32_t, GuestFunction> bound;
    for (const SyscallBinding& binding : syscallBindings()) {
        // emplace() refuses a number that is already present, so a number bound twice is reported
        // here. Plain insertion would drop the second binding silently.
        EXPECT_TRUE(bound.emplace(binding.number, binding.handler).second) << binding.number;
    }
    EXPECT_EQ(bound, kExpectedTable);
    // Runs two numbers past each end, so the lookup is also asked for values outside its range,
    // where it must answer null.
    for (int32_t number = kFirstSyscallNumber - 2; number <= kLastSyscallNumber + 2; ++number) {
        if (kUpperNumbers.contains(number < 0 ? -number : number)) continue;  // bound by sif/ (tests/sif)
        const auto it = kExpectedTable.find(number);
        EXPECT_EQ(syscallHandler(number), it != kExpectedTable.end() ? it->second : nullptr) << number;
    }
    // A set folds handlers that serve several numbers into one entry. The 103 numbers minus 89
    // handlers leave 14, one for each handler bound twice, such as ExitThread at 4 and 35 or
    // Deci2Call at 124 and -124.
    std::set<GuestFunction> handlers;
    for (const auto& [number, handler] : bound) handlers.insert(handler);
    EXPECT_EQ(bound.size(), 103u);
    EXPECT_EQ(handlers.size(), 89u);
    // The loop over the lookup skipped these numbers, so this confirms that the binding list
    // itself has neither sign of them.
    for (const int32_t number : kUpperNumbers) {
        EXPECT_FALSE(bound.contains(number)) << number;
        EXPECT_FALSE(bound.contains(-number)) << number;
    }
}

TEST(SyscallTable, SharedAndSplitNumbers) {
    EXPECT_EQ(syscallHandler(4), &ExitThread);
    EXPECT_EQ(syscallHandler(35), &ExitThread);
    EXPECT_EQ(syscallHandler(-38), &TerminateThread);
    EXPECT_EQ(syscallHandler(-56), &SuspendThread);
    EXPECT_EQ(syscallHandler(90), &Copy);
    // 90 and -90 are unrelated calls, so a negative number cannot be resolved by dropping its
    // sign.
    EXPECT_EQ(syscallHandler(-90), &iReferEventFlagStatus);
    // 255 is unbound although -255 is iCancelAlarm, and -256 lies just below the lowest bound
    // number. The other three are gaps between bound numbers.
    for (const int32_t unknown : {3, 39, 96, 255, -256}) EXPECT_EQ(syscallHandler(unknown), nullptr) << unknown;
}

// Fills the register context by hand and issues the call from the test body, without guest code
// around it. Tests that look at a thread must call begin() first; the reporting tests do without
// it.
class SyscallDispatchTest : public KernelTest {
public:
    // Registers as a caller would leave them before a SYSCALL.
    void prepareCall(uint32_t number) {
        // Clears both 64-bit halves of every register except 0, which MIPS defines as constant
        // zero, so nothing from an earlier call shows up in the results.
        for (int reg = 1; reg < 32; ++reg) ctx().gpr[reg] = GuestReg128{};
        // A non-zero v0 makes the later answer of 0 visible as a write. The arguments 1 to 4 and
        // the differing pc and ra let the report text show whether any two values were swapped.
        ctx().setReg32(kRegV0, 0x11);
        ctx().setReg32(kRegV1, static_cast<int32_t>(number));
        for (int i = 0; i < 4; ++i) ctx().setReg32(kRegA0 + i, i + 1);
        ctx().setReg32(kRegRa, 0x100010);
        ctx().pc = 0x100008;
    }
};

TEST_F(SyscallDispatchTest, ANumberWithoutAHandlerIsReportedAndAnswersZero) {
    prepareCall(0x7A000001);
    testing::internal::CaptureStderr();
    // The encoded field is 0, so the number is taken from v1.
    runtime().handleSyscall(rdram(), &ctx(), 0);
    const std::string text = testing::internal::GetCapturedStderr();
    // The whole text is compared, so a change to wording, spacing or order in the reporter has to
    // be made here too. The hits line counts calls per number; the tests use different numbers so
    // their counts do not mix.
    EXPECT_EQ(text,
              "[Syscall TODO] encoded=0x0 v1=0x7a000001 v0=0x11 a0=0x1 a1=0x2 a2=0x3 a3=0x4 pc=0x100008\n"
              "Warning: Unimplemented PS2 syscall called. PC=0x100008, RA=0x100010, Encoded=0x0, v0=0x11, "
              "v1=0x7a000001, Chosen=0x7a000001\n"
              "  Args: $a0=0x1, $a1=0x2, $a2=0x3, $a3=0x4\n"
              "  -> Unknown syscallId=0x7a000001 hits=1\n");
    EXPECT_EQ(ctx().gpr[kRegV0].u64[0], 0u);
    EXPECT_EQ(ctx().gpr[kRegV0].u64[1], 0u);

    // A code field other than 0 is the number reported.
    prepareCall(3);
    testing::internal::CaptureStderr();
    // v1 holds 3 here while the argument is 0x7A000003, so the text can only contain the latter if
    // the argument wins.
    unimplementedSyscall(rdram(), &ctx(), &runtime(), 0x7A000003);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Chosen=0x7a000003\n"), std::string::npos);
}

TEST_F(SyscallDispatchTest, TheHitsLineIsThinnedToTheFirstAndEvery5000thCall) {
    prepareCall(0x7A000002);
    testing::internal::CaptureStderr();
    // 10,000 calls reach two multiples of 5000, which shows that the line comes back periodically
    // and not just once more.
    for (int call = 0; call < 10'000; ++call) {
        // Loaded again on each pass, so that every call asks for the same number whatever the
        // previous one left in v1.
        ctx().setReg32(kRegV1, 0x7A000002);
        runtime().handleSyscall(rdram(), &ctx(), 0);
    }
    const std::string text = testing::internal::GetCapturedStderr();
    std::vector<std::string> hits;
    for (size_t at = text.find(" hits="); at != std::string::npos; at = text.find(" hits=", at + 1)) {
        // " hits=" is 6 characters long, so the digits start at at + 6 and run to the line end.
        // For " hits=5000" the newline is at at + 10, which gives a length of 4.
        hits.push_back(text.substr(at + 6, text.find('\n', at) - at - 6));
    }
    EXPECT_EQ(hits, (std::vector<std::string>{"1", "5000", "10000"}));
}

TEST_F(SyscallDispatchTest, BothExitNumbersEndTheThreadWithoutAReport) {
    for (const uint32_t number : {4u, 35u}) {
        // A new session on each pass, because the exit in the first pass leaves thread 1 dormant.
        begin();
        prepareCall(number);
        testing::internal::CaptureStderr();
        // Ending the current thread leaves by exception, as a blocking wait does, so
        // handleSyscall() does not return here.
        EXPECT_THROW(runtime().handleSyscall(rdram(), &ctx(), 0), EeDispatcherTransfer);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(thread(1).state, EeThreadState::Dormant);
    }
}

TEST_F(SyscallDispatchTest, ANegativeTwinAnswersLikeItsPositiveNumber) {
    begin();
    // As an unsigned value -47 is 0xFFFFFFD1; prepareCall() casts it back, so v1 holds the
    // negative number.
    prepareCall(static_cast<uint32_t>(-47));
    runtime().handleSyscall(rdram(), &ctx(), 0);
    EXPECT_EQ(ctx().s32(kRegV0), 1);  // GetThreadId
}

// --- SetSyscall overrides, run as nested guest calls ---------------------

constexpr uint32_t kCallerPc = 0x100700;
// The point of the SYSCALL and also the point of re-entry. An override runs as a nested guest
// call, after which the caller is entered again at this pc, so the same function must be
// registered at both addresses.
constexpr uint32_t kCallerSyscallPc = kCallerPc + 8;
constexpr uint32_t kAnswerPc = 0x100800;
constexpr uint32_t kOwnNumberPc = 0x100900;
constexpr uint32_t kOwnNumberSyscallPc = kOwnNumberPc + 8;
constexpr uint32_t kNoCodePc = 0x100A00;
constexpr uint32_t kSemaBlock = 0x000C0000;
constexpr uint32_t kCallerSp = 0x000F0000;

// Guest functions have a fixed signature, so the number travels through this global. runCaller()
// sets it before the guest starts.
int32_t gNumber = 0;

std::string hex(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Thread 1: a0 = a semaphore parameter block, SYSCALL gNumber, note v0, stop.
void syscallCaller(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default:
            ctx->pc = kCallerPc;
            ctx->setReg32(kRegA0, kSemaBlock);
            [[fallthrough]];
        case kCallerSyscallPc:
            // Coming from the entry, pc is kCallerPc and the call is issued. Re-entered after a
            // nested call, pc is already kCallerSyscallPc and the call is skipped; without this
            // test it would be issued a second time. A built-in handler that returns normally
            // simply falls through to the note.
            if (ctx->pc != kCallerSyscallPc) {
                ctx->setReg32(kRegV1, gNumber);
                ctx->pc = kCallerSyscallPc;
                runtime->handleSyscall(rdram, ctx, 0);
            }
            SchedulerTest::world().note("caller v0=" + hex(ctx->u64(kRegV0)) + " a0=" + hex(ctx->u32(kRegA0)));
            // Ends run() once the answer has been noted.
            runtime->scheduler().requestStop();
            ctx->pc = ctx->u32(kRegRa);
            return;
    }
}

void overrideAnswering(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t sp = ctx->u32(kRegSp);
    // A 16 KB invocation stack, carved from the top of the stack area.
    const bool stackFromArea = sp != kCallerSp && sp > runtime->stackArea.start() && sp < 0x2000000;
    // Noted before any register is changed, so the log shows what the override was given. The ra
    // of a nested call is 0, and returning to it ends that call.
    SchedulerTest::world().note("override ra=" + hex(ctx->u64(kRegRa)) + " a0=" + hex(ctx->u32(kRegA0)) +
                                (stackFromArea ? " own stack" : " caller stack"));
    ctx->setReg32(kRegV0, 0x1234);
    ctx->setReg32(kRegA0, 0x9999);  // only v0 goes back to the caller
    ctx->pc = ctx->u32(kRegRa);
}

// Issues its own number again, which reaches the built-in handler.
void overrideCallingItsOwnNumber(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default: ctx->pc = kOwnNumberPc; [[fallthrough]];
        case kOwnNumberSyscallPc:
            // Uses the same two-way entry as syscallCaller(): issue the number when coming from
            // the entry, skip it when entered again at the SYSCALL.
            if (ctx->pc != kOwnNumberSyscallPc) {
                ctx->setReg32(kRegV1, gNumber);
                ctx->pc = kOwnNumberSyscallPc;
                runtime->handleSyscall(rdram, ctx, 0);
            }
            // v0 is left as the built-in call set it, so that value also becomes the override's
            // own answer to the caller.
            SchedulerTest::world().note("override got " + hex(ctx->u64(kRegV0)));
            ctx->pc = ctx->u32(kRegRa);
            return;
    }
}

class SyscallOverrideTest : public SyscallDispatchTest {
public:
    // Runs syscallCaller() as thread 1 until it asks for a stop. The override must be installed
    // before this, since run() returns only after the call has been made.
    void runCaller(int32_t number) {
        gNumber = number;
        guest.registerFunction(kCallerPc, syscallCaller);
        guest.registerFunction(kCallerSyscallPc, syscallCaller);
        guest.write32(kSemaBlock + 4, 1);  // maximum 1, initial 0
        guest.write32(kSemaBlock + 8, 0);
        // overrideAnswering() compares its sp with this value to tell the caller's stack from one
        // of its own.
        ctx().setReg32(kRegSp, kCallerSp);
        start(kCallerPc);
        run();
    }
};

TEST_F(SyscallOverrideTest, AnOverrideRunsFirstOnItsOwnStackAndItsV0IsTheAnswer) {
    guest.registerFunction(kAnswerPc, overrideAnswering);
    runtime().setSyscallOverride(rdram(), 64, kAnswerPc);
    runCaller(64);
    // The caller's a0 is still 0xc0000 although the override wrote 0x9999 to it: the nested call
    // works on registers of its own, and v0 alone is carried back.
    EXPECT_EQ(log, (std::vector<std::string>{"override ra=0x0 a0=0xc0000 own stack", "caller v0=0x1234 a0=0xc0000"}));
    EXPECT_TRUE(scheduler().kernelObjects().semaphores.empty());  // the built-in CreateSema did not run
}

TEST_F(SyscallOverrideTest, AnOverrideIssuingItsOwnNumberReachesTheBuiltInCall) {
    guest.registerFunction(kOwnNumberPc, overrideCallingItsOwnNumber);
    guest.registerFunction(kOwnNumberSyscallPc, overrideCallingItsOwnNumber);
    runtime().setSyscallOverride(rdram(), 64, kOwnNumberPc);
    runCaller(64);
    // The inner call creates the first semaphore, id 1, and that 1 passes through the override to
    // the caller. Sent to the override again, the inner call would never reach the built-in
    // handler.
    EXPECT_EQ(log, (std::vector<std::string>{"override got 0x1", "caller v0=0x1 a0=0xc0000"}));
    EXPECT_EQ(scheduler().kernelObjects().semaphores.size(), 1u);
}

TEST_F(SyscallOverrideTest, AnOverrideOfANumberWithoutAHandlerRunsAndNothingIsReported) {
    guest.registerFunction(kAnswerPc, overrideAnswering);
    runtime().setSyscallOverride(rdram(), 3, kAnswerPc);
    testing::internal::CaptureStderr();
    runCaller(3);
    // Looks only for the reporter's tag, so unrelated output on stderr does not fail the test.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("[Syscall TODO]"), std::string::npos);
    EXPECT_EQ(log.back(), "caller v0=0x1234 a0=0xc0000");
}

TEST_F(SyscallOverrideTest, AnOverrideWithoutGeneratedCodeAnswersMinusOne) {
    begin();
    runtime().setSyscallOverride(rdram(), 64, kNoCodePc);
    prepareCall(64);
    // True together with -1 in v0: the override counts as having answered, and the built-in
    // CreateSema is not tried in its place.
    EXPECT_TRUE(dispatchSyscall(64, rdram(), &ctx(), &runtime()));
    EXPECT_EQ(ctx().s32(kRegV0), -1);
    EXPECT_EQ(ctx().gpr[kRegV0].u64[1], 0u);
    // No frame of a nested call may stay on the thread when there was no code to run.
    EXPECT_TRUE(thread(1).frames.empty());
}

}  // namespace
}  // namespace vektest
