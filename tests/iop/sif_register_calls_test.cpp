/*
 * Drives the SIF register set and get stubs through a guest CPU context: the arguments go in a0
 * and a1, and the answer is read from the whole 64-bit v0. The registers live outside that
 * context, so the test resets them first and again before checking that they clear.
 */
#include "iop/sif_calls.h"

#include <gtest/gtest.h>

#include "iop/sif_tables.h"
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
