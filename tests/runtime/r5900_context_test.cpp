/*
 * Checks the starting values of a guest register context and that a signed result in v0 fills its
 * low half and clears the upper one.
 */
#include <gtest/gtest.h>

#include "runtime/r5900_context.h"

TEST(R5900Context, FreshValues) {
    R5900Context ctx;
    // The garbage makes any checked field that the reset skips stand out.
    std::memset(&ctx, 0xAB, sizeof(ctx));
    ctx.resetToFresh();
    EXPECT_EQ(ctx.vuQ, 1.0f);
    EXPECT_EQ(ctx.cop0[kCop0Random], 47u);
    EXPECT_EQ(ctx.cop0[kCop0Status], 0x10001u);
    EXPECT_EQ(ctx.cop0[kCop0PRId], 0x2E20u);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(ctx.gpr[kRegSp].u64[0], 0u);
}

TEST(R5900Context, V0ResultClearsUpperHalf) {
    R5900Context ctx = R5900Context::fresh();
    ctx.gpr[kRegV0].u64[1] = ~0ull;
    ctx.setV0Signed(-1);
    EXPECT_EQ(ctx.gpr[kRegV0].u64[0], ~0ull);
    EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);
}
