// The float rule, the initial and reset values, and the fields each of the
// three resets keeps.

#include <gtest/gtest.h>

#include "tests/vu/vu_test_support.h"

namespace vektest {
namespace {

// Each group starts from a known state and checks single fields. The clamp is fed bit patterns at
// the borders of its ranges, with and without flag output. For the resets, dirty() first gives the
// registers, run control and pipelines values that no reset would leave, so a forgotten clear
// shows up as a leftover. The same dirtied core then goes through reset() and init(), and a second
// one through resetPipelines(), which has the narrowest reach.
TEST(VuFloatRule, ClampsInfinityNanAndDenormalsKeepingTheSign) {
    struct Case {
        uint32_t in, out;
        uint8_t nibble;
    };
    for (const Case c : {Case{0xFF800000, 0xFF7FFFFF, kVuFlagS | kVuFlagO}, Case{0x7F800000, 0x7F7FFFFF, kVuFlagO},
                         Case{0x7FC00001, 0x7F7FFFFF, kVuFlagO}, Case{0x00000001, 0x00000000, kVuFlagU | kVuFlagZ},
                         Case{0x80400000, 0x80000000, kVuFlagS | kVuFlagU | kVuFlagZ},
                         Case{0x80000000, 0x80000000, kVuFlagS | kVuFlagZ}, Case{0x00000000, 0x00000000, kVuFlagZ},
                         Case{0x3F800000, 0x3F800000, 0}, Case{0xBF800000, 0xBF800000, kVuFlagS},
                         Case{0x00800000, 0x00800000, 0}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(vuClampFloat(c.in), c.out);
        // Starts with every bit set, so the function must assign the whole nibble; one that merely
        // ORs flags in would leave 0xFF.
        uint8_t nibble = 0xFF;
        EXPECT_EQ(vuClampFloatFlags(c.in, nibble), c.out);
        EXPECT_EQ(nibble, c.nibble);
    }
    const VuVector v = vecBits(1, 2, 0x7F800000, 0x3F800000);
    EXPECT_EQ(vuClampLane(v, 2), 0x7F7FFFFFu);
    EXPECT_EQ(vuClampLane(v, 7), 0x3F800000u);  // the lane is taken & 3
}

// Everything that the run changes, set to non-zero values.
void dirty(VuCore& vu) {
    // The value encodes register and lane, which the pipeline test relies on: vf[3].x = 3 + 1 = 4.
    // VF0 is overwritten too, so reset() has to restore its constant.
    for (int r = 0; r < 32; ++r) vu.vf[r] = vecBits(r + 1, r + 2, r + 3, r + 4);
    for (int r = 0; r < 16; ++r) vu.vi[r] = r + 7;
    vu.acc = vecBits(9, 9, 9, 9);
    vu.q = vu.p = vu.i = vu.r = 5;
    vu.pc = 0x40;
    vu.macFlag = vu.statusFlag = 3;
    vu.clipFlag = 0x123456;
    vu.endAfterNext = vu.stopAfterDelaySlot = vu.dBitEnable = vu.tBitEnable = vu.stoppedByD = vu.stoppedByT = 1;
    vu.top = vu.itop = 7;
    vu.branchPending = 1;
    vu.branchTarget = vu.branchDelay = 1;
    // Must precede the writes queued below, whose landing cycles count from it: 100 + 4 gives the
    // 104 stored in vfReady.
    vu.cycle = 100;
    vu.enqueueVfWrite(4, 0xF, vecBits(1, 1, 1, 1), 4);
    vu.enqueueFsset(0xFC0);
    vu.vfReady[4][0] = 104;
    vu.efuBusyUntil = 110;
    // Differs from clipFlag on purpose, so that a chain reloaded from clipFlag can be told from
    // one left alone.
    vu.clipChain = 0x77;
    vu.currentUpper = 0xABC;
    vu.setViHold(3, 9);
    vu.halted = vu.deferredD = vu.deferredT = 1;
    vu.kickActive = 1;
    vu.kickStaging[100] = 0xEE;
    vu.decodeKey.valid = 1;
    vu.decodedPairs[5].upper = 0x1234;
}

TEST(VuCoreState, ResetClearsRegistersAndPipelinesAndKeepsTheDecodeCache) {
    auto vu = makeVuCore(1);
    uint8_t data[16] = {};
    vu->dataMemory = data;
    vu->dataSize = 16;
    dirty(*vu);
    vu->reset();
    EXPECT_EQ(vu->unit, 1);
    for (int r = 0; r < 32; ++r) {
        for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(vu->vf[r].u[lane], r == 0 && lane == 3 ? VuCore::kOne : 0u);
    }
    for (uint32_t reg : vu->vi) EXPECT_EQ(reg, 0u);
    EXPECT_EQ(vu->q, VuCore::kOne);
    EXPECT_EQ(vu->r, VuCore::kOne);
    // The OR is zero only when every operand is zero, so one check covers all six fields.
    EXPECT_EQ(vu->p | vu->i | vu->pc | vu->macFlag | vu->statusFlag | vu->clipFlag, 0u);
    EXPECT_EQ(vu->dBitEnable | vu->tBitEnable | vu->stoppedByD | vu->branchPending | vu->endAfterNext, 0);
    EXPECT_EQ(vu->cycle, 0u);
    EXPECT_EQ(vu->clipChain, 0u);
    EXPECT_EQ(vu->efuBusyUntil, 0u);
    EXPECT_EQ(vu->vfReady[4][0], 0u);
    EXPECT_FALSE(vu->hasPendingWork());
    EXPECT_EQ(vu->kickStaging[100], 0);
    EXPECT_EQ(vu->halted | vu->deferredD | vu->viHold.active, 0);
    // Kept: the decode cache, currentUpper and the bindings.
    EXPECT_EQ(vu->decodeKey.valid, 1);
    EXPECT_EQ(vu->decodedPairs[5].upper, 0x1234u);
    EXPECT_EQ(vu->currentUpper, 0xABCu);
    EXPECT_EQ(vu->dataMemory, data);

    // init() goes further than reset(): it also takes the unit number, empties the decode cache
    // and drops the memory binding.
    vu->init(0);
    EXPECT_EQ(vu->unit, 0);
    EXPECT_EQ(vu->decodeKey.valid, 0);
    EXPECT_EQ(vu->decodedPairs[5].upper, 0u);
    EXPECT_EQ(vu->dataMemory, nullptr);
    EXPECT_EQ(vu->vf[0].u[3], VuCore::kOne);
}

TEST(VuCoreState, ResetPipelinesKeepsRegistersRunControlAndTheCycle) {
    auto vu = makeVuCore(1);
    dirty(*vu);
    vu->resetPipelines();
    EXPECT_EQ(vu->vf[3].u[0], 4u);
    EXPECT_EQ(vu->vi[2], 9u);
    // Still 3, without sticky bits: the FSSET of 0xFC0 that dirty() queued is discarded, not
    // landed.
    EXPECT_EQ(vu->statusFlag, 3u);
    EXPECT_EQ(vu->dBitEnable, 1);
    EXPECT_EQ(vu->top, 7u);
    EXPECT_EQ(vu->cycle, 100u);
    EXPECT_EQ(vu->clipChain, 0x123456u);  // from clipFlag
    EXPECT_FALSE(vu->hasPendingWork());
    EXPECT_EQ(vu->vfWriter[4][0], 0u);
    EXPECT_EQ(vu->lastWriteTag, 0u);
    EXPECT_EQ(vu->halted | vu->deferredT | vu->kickActive | vu->viHold.active, 0);
}

}  // namespace
}  // namespace vektest
