// The COP2 macro call of a VU0 micro program (PS2Runtime::vu0CallMicroprogram).

#include <gtest/gtest.h>

#include "tests/support/runtime/guest_harness.h"

namespace {

using Vu0MicroprogramCall = vektest::GuestTest;

// Fills the flags and Q with stale values, calls a micro program at 4096, and expects a return of
// 0, the four flag words cleared, and Q and each R lane at 1.0.
TEST_F(Vu0MicroprogramCall, OutsideMicroMemoryResetsTheResults) {
    R5900Context& ctx = guest.ctx();
    ctx.vuStatusFlag = ctx.vuMacFlag = ctx.vuClipFlag = 0xFF;
    ctx.vu0Status = 0x1234;
    ctx.vuQ = 3.0f;
    EXPECT_EQ(guest.runtime().vu0CallMicroprogram(guest.rdram(), &ctx, 4096), 0u);
    EXPECT_EQ(ctx.vuStatusFlag | ctx.vuMacFlag | ctx.vuClipFlag | ctx.vu0Status, 0u);
    EXPECT_EQ(ctx.vuQ, 1.0f);
    for (float lane : ctx.vuR.f32) EXPECT_EQ(lane, 1.0f);
}

}  // namespace
