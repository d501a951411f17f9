#include "sif/calls.h"

#include <gtest/gtest.h>

#include <utility>

#include "sif/tables.h"
#include "kernel/syscall_table.h"
#include "runtime/r5900_context.h"

namespace {

TEST(SifRegisterCalls, SetAnswersThePreviousValueAndResetClears) {
    ps2_stubs::resetSifState();
    R5900Context ctx = R5900Context::fresh();
    const auto setReg = [&](uint32_t reg, uint32_t value) {
        ctx.gpr[kRegA0].u64[0] = reg;
        ctx.gpr[kRegA1].u64[0] = value;
        ps2_stubs::sceSifSetReg(nullptr, &ctx, nullptr);
        return ctx.gpr[kRegV0].u64[0];
    };
    const auto getReg = [&](uint32_t reg) {
        ctx.gpr[kRegA0].u64[0] = reg;
        ps2_stubs::sceSifGetReg(nullptr, &ctx, nullptr);
        return ctx.gpr[kRegV0].u64[0];
    };

    EXPECT_EQ(getReg(0x80000002), 0u);
    EXPECT_EQ(setReg(0x80000002, 0x1234), 0u);
    EXPECT_EQ(setReg(0x80000002, 0x80000000), 0x1234u);
    // 32-bit results are sign-extended into v0.
    EXPECT_EQ(getReg(0x80000002), 0xFFFFFFFF80000000ull);

    ps2_stubs::resetSifState();
    EXPECT_EQ(getReg(0x80000002), 0u);
}

}  // namespace

// The kernel's table leaves 118 to 122 to the SIF side, which binds both
// forms of each number to its own handler.
TEST(SifSyscallBindings, NumbersOneHundredEighteenToOneHundredTwentyTwoReachTheSifHandlers) {
    ps2_stubs::bindSifSyscalls();
    const std::pair<int32_t, GuestFunction> expected[] = {
        {118, &ps2_stubs::sceSifDmaStat}, {119, &ps2_stubs::sceSifSetDma}, {120, &ps2_stubs::sceSifSetDChain},
        {121, &ps2_stubs::sceSifSetReg},  {122, &ps2_stubs::sceSifGetReg},
    };
    for (const auto& [number, handler] : expected) {
        EXPECT_EQ(ps2_syscalls::syscallHandler(number), handler) << number;
        EXPECT_EQ(ps2_syscalls::syscallHandler(-number), handler) << -number;
    }
    // A number the kernel binds itself is not taken over.
    EXPECT_FALSE(ps2_syscalls::bindUpperSyscall(4, &ps2_stubs::sceSifGetReg));
    EXPECT_FALSE(ps2_syscalls::bindUpperSyscall(255, &ps2_stubs::sceSifGetReg));
}
