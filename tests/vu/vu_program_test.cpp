// Hand-assembled microprograms through start, run and continue: the E, D and
// T stops, branches and their delay slots, the shared register of a pair,
// the VI hold, stalls on Q, the cycle budget and the rounding mode.

#include <cfenv>
#include <stdexcept>

#include "tests/vu/vu_program_fixture.h"
#include "tests/vu/vu_transform_program.h"

namespace vektest {
namespace {

using namespace vuasm;

constexpr uint32_t kOneX = 0x3F800000;

TEST_F(VuProgramTest, AnEBitRunsTheNextPairThenDrainsBeforeReturning) {
    // VF1 = (1, 1, 1, 1) from VF0.w; then VF2 = VF1 + VF1; the E bit is on pair 2.
    load({{addbc(XYZW, 1, 0, 0, kBcW), lowerNop},
          {add(XYZW, 2, 1, 1), lowerNop},
          {add(XYZW, 3, 2, 2) | kEBit, iaddiu(1, 0, 7)},
          {nop(), iaddiu(2, 0, 9)},
          {nop(), iaddiu(3, 0, 11)}});
    start();
    EXPECT_EQ(lane(1, 0), 1.0f);
    EXPECT_EQ(lane(1, 3), 2.0f);  // VF0.w + VF0.w
    EXPECT_EQ(lane(2, 3), 4.0f);
    EXPECT_EQ(lane(3, 1), 4.0f);  // visible: the slots drained
    EXPECT_EQ(lane(3, 3), 8.0f);
    EXPECT_EQ(vu->vi[1], 7u);
    EXPECT_EQ(vu->vi[2], 9u);     // the E bit's delay slot ran
    EXPECT_EQ(vu->vi[3], 0u);     // and nothing after it
    EXPECT_EQ(vu->pc, 32u);
    EXPECT_FALSE(vu->hasPendingWork());
    EXPECT_EQ(vu->stoppedByD | vu->stoppedByT | vu->endAfterNext, 0);
    EXPECT_EQ(vu->cycleCopy, vu->cycle);
    // VF1 waits for nothing, VF2 for VF1 (4 cycles), VF3 for VF2 (4 cycles): issue at 0, 4, 8, then 9, drained at 12.
    EXPECT_EQ(vu->cycle, 12u);
}

TEST_F(VuProgramTest, AnXgkickJustBeforeTheEndIsSentWhole) {
    const uint64_t tag = 4 | (1ull << 15) | (2ull << 58);  // IMAGE, 4 quadwords, EOP
    std::memcpy(data() + 0x100, &tag, 8);
    load({{nop(), iaddiu(1, 0, 0x10)}, {nop() | kEBit, xgkick(1)}, {nop(), lowerNop}});
    start();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].size(), 80u);
    EXPECT_EQ(vu->kickActive, 0);
}

TEST_F(VuProgramTest, DBitsStopOnlyWhenEnabledAndOnABranchAfterItsDelaySlot) {
    struct Case {
        const char* name;
        uint8_t enable;
        bool onBranch;
        uint8_t stopped;
        uint32_t pc, vi2, vi3, vi5;
    };
    const Case cases[] = {
        {"disabled", 0, false, 0, 48, 5, 6, 7},
        {"enabled", 1, false, 1, 16, 0, 0, 0},
        {"disabled on a branch", 0, true, 0, 48, 5, 6, 0},
        {"enabled on a branch: after the delay slot, at the target", 1, true, 1, 32, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Pair 1 carries the D bit; as a branch it jumps to pair 4 over pair 3.
        load({{nop(), iaddiu(1, 0, 1)},
              {nop() | kDBit, c.onBranch ? b(2) : iaddiu(4, 0, 4)},
              {nop(), iaddiu(2, 0, 5)},
              {nop(), iaddiu(5, 0, 7)},
              {nop() | kEBit, iaddiu(3, 0, 6)},
              {nop(), lowerNop}});
        vu->dBitEnable = c.enable;
        start();
        EXPECT_EQ(vu->stoppedByD, c.stopped);
        EXPECT_EQ(vu->stoppedByT, 0);
        EXPECT_EQ(vu->pc, c.pc);
        EXPECT_EQ(vu->vi[1], 1u);
        EXPECT_EQ(vu->vi[2], c.vi2);
        EXPECT_EQ(vu->vi[3], c.vi3);
        EXPECT_EQ(vu->vi[5], c.vi5);
        EXPECT_EQ(vu->stopAfterDelaySlot | vu->deferredD, 0);
    }
}

TEST_F(VuProgramTest, TAndEOnOnePairStopAfterItWithoutTheDelaySlot) {
    load({{nop() | kTBit | kEBit, iaddiu(1, 0, 1)}, {nop() | kEBit, iaddiu(2, 0, 2)}, {nop(), lowerNop}});
    vu->tBitEnable = 1;
    start();
    EXPECT_EQ(vu->stoppedByT, 1);
    EXPECT_EQ(vu->stoppedByD, 0);
    EXPECT_EQ(vu->vi[1], 1u);
    EXPECT_EQ(vu->vi[2], 0u);
    EXPECT_EQ(vu->pc, 8u);
    EXPECT_EQ(vu->endAfterNext, 0);

    // MSCNT goes on from there.
    resume();
    EXPECT_EQ(vu->stoppedByT, 0);
    EXPECT_EQ(vu->vi[2], 2u);
}

TEST_F(VuProgramTest, ALowerReadingTheUppersRegisterSeesTheOldValueAndTheUpperWinsAWriteToIt) {
    putVector(0, vec(10, 20, 30, 40));
    load({{nop(), lq(XYZW, 3, 0, 0)},
          {nop(), lq(XYZW, 1, 0, 0)},
          {nop(), lowerNop},
          {nop(), lowerNop},
          {nop(), lowerNop},
          {add(XYZW, 3, 1, 1), move(XYZW, 4, 3)},      // MOVE copies VF3 from before the ADD
          {add(X, 5, 1, 1), lq(XYZW, 5, 0, 0)},        // both write VF5: the upper's lane only
          {nop() | kEBit, lowerNop},
          {nop(), lowerNop}});
    start();
    EXPECT_EQ(lane(4, 0), 10.0f);
    EXPECT_EQ(lane(4, 3), 40.0f);
    EXPECT_EQ(lane(3, 0), 20.0f);
    EXPECT_EQ(lane(5, 0), 20.0f);
    EXPECT_EQ(lane(5, 1), 0.0f);  // the lower's load to VF5 was discarded
}

TEST_F(VuProgramTest, ABranchRightAfterAnIntegerWriteSeesTheRegistersEarlierValue) {
    // IADDI makes VI1 = 1; IBNE VI1, VI0 in the next pair still compares 0 and falls through.
    load({{nop(), iaddi(1, 1, 1)},
          {nop(), ibne(1, 0, 3)},
          {nop(), lowerNop},
          {nop(), ibne(1, 0, 2)},  // one pair later the new value is seen: taken
          {nop(), lowerNop},
          {nop() | kEBit, iaddiu(2, 0, 0xBAD)},
          {nop(), lowerNop},
          {nop() | kEBit, iaddiu(3, 0, 0x600D)},
          {nop(), lowerNop}});
    start();
    EXPECT_EQ(vu->vi[1], 1u);
    EXPECT_EQ(vu->vi[2], 0u);
    EXPECT_EQ(vu->vi[3], 0x600Du);
}

TEST_F(VuProgramTest, BalAndJrCallAndReturnPastTheDelaySlot) {
    load({{nop(), bal(15, 4)},             // 0: call pair 5
          {nop(), iaddiu(1, 0, 1)},        // 1: delay slot
          {nop(), iaddiu(3, 0, 3)},        // 2: the return lands here
          {nop() | kEBit, lowerNop},       // 3
          {nop(), lowerNop},               // 4
          {nop(), iaddiu(2, 0, 2)},        // 5: subroutine
          {nop(), jr(15)},                 // 6
          {nop(), iaddiu(4, 0, 4)}});      // 7: delay slot of the return
    start();
    EXPECT_EQ(vu->vi[15], 2u);  // (pc + 16) / 8 of the BAL
    EXPECT_EQ(vu->vi[1] + vu->vi[2] + vu->vi[3] + vu->vi[4], 10u);
    EXPECT_EQ(vu->pc, 40u);
}

TEST_F(VuProgramTest, JalrWithTheSameRegisterJumpsToItsOldValue) {
    load({{nop(), iaddiu(5, 0, 4)},
          {nop(), lowerNop},
          {nop(), jalr(5, 5)},
          {nop(), lowerNop},
          {nop() | kEBit, iaddiu(1, 0, 1)},  // the target: pair 4
          {nop(), lowerNop}});
    start();
    EXPECT_EQ(vu->vi[1], 1u);
    EXPECT_EQ(vu->vi[5], 4u);  // the link (16 + 16) / 8
}

TEST_F(VuProgramTest, WaitqHoldsTheNextPairUntilTheDivideLandsAndAddqUsesIt) {
    putVector(0, vec(6, 0, 0, 3));
    load({{nop(), lq(XYZW, 1, 0, 0)},
          {nop(), div(1, 0, 1, 3)},  // issues when VF1 is ready, at cycle 4
          {nop(), waitq()},          // waits for Q, ready at 11
          {addq(X, 2, 0) | kEBit, lowerNop},
          {nop(), lowerNop}});
    start();
    EXPECT_EQ(lane(2, 0), 2.0f);
    EXPECT_EQ(vu->q, bits(2.0f));
    // LQ at 0, DIV at 4, WAITQ at 11, ADDq at 12, its delay slot at 13; VF2 lands at 16.
    EXPECT_EQ(vu->cycle, 16u);
}

TEST_F(VuProgramTest, TheBudgetCutsALoopAndAContinueLandsWhatAStartDrops) {
    load({{add(XYZW, 6, 0, 0), lowerNop},  // VF6 = (0, 0, 0, 2), lands 4 cycles later
          {nop(), b(-1)},                   // pair 1: loop on itself
          {nop(), lowerNop}});
    vu->cycle = 1000;
    start(0, 2);
    EXPECT_EQ(vu->cycle, 1002u);
    EXPECT_EQ(vu->vf[6].u[3], 0u);
    EXPECT_TRUE(vu->hasPendingWork());
    EXPECT_EQ(vu->stoppedByD | vu->stoppedByT, 0);
    resume(4);
    EXPECT_EQ(lane(6, 3), 2.0f);

    vu->vf[6] = VuVector{};
    start(0, 2);
    start(8, 65536);  // the start drops the pending write and then loops for the whole budget
    EXPECT_EQ(vu->vf[6].u[3], 0u);
    EXPECT_EQ(vu->cycle, 1006u + 2u + 65536u);
    EXPECT_TRUE(vu->pc == 8u || vu->pc == 16u);
    EXPECT_EQ(vu->stoppedByD | vu->stoppedByT, 0);
}

TEST_F(VuProgramTest, AReservedWordHaltsWithoutDrainingAndAContinueStaysHalted) {
    load({{add(XYZW, 6, 0, 0), lowerNop}, {upper(0x30, XYZW, 1, 2, 3), lowerNop}, {nop() | kEBit, lowerNop}});
    testing::internal::CaptureStderr();
    start();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "[VU1 reserved upper] cycle=1 pc=0x8 instruction=0x1e110f0\n");
    EXPECT_EQ(vu->halted, 1);
    EXPECT_TRUE(vu->hasPendingWork());
    const uint64_t cycle = vu->cycle;
    resume();
    EXPECT_EQ(vu->cycle, cycle);
}

TEST_F(VuProgramTest, TheCallersRoundingModeComesBackAfterARunAndWhenAHandOffThrows) {
    load({{nop(), lowerNop}, {nop() | kEBit, lowerNop}, {nop(), lowerNop}});
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    std::fesetround(FE_UPWARD);
    start();
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(FE_TONEAREST);

    const uint64_t tag = 1ull << 15;  // an empty EOP tag
    std::memcpy(data(), &tag, 8);
    int seen = -1;
    memory->gifPacketSink = [&](const uint8_t*, uint32_t) {
        seen = std::fegetround();
        throw std::runtime_error("sink failed");
    };
    load({{nop() | kEBit, xgkick(0)}, {nop(), lowerNop}});
    EXPECT_THROW(start(), std::runtime_error);
    EXPECT_EQ(seen, FE_TONEAREST);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST_F(VuProgramTest, ATransformLoopMatchesTheSameArithmeticOnTheHost) {
    // The matrix in quadwords 0-3, four vertices from quadword 8, results from quadword 16.
    const auto& m = kTransformMatrix;
    for (int r = 0; r < 4; ++r) putVector(r, vec(m[r][0], m[r][1], m[r][2], m[r][3]));
    const float v[4][4] = {{1, 2, 3, 1}, {-0.1f, 0.7f, 9.5f, 1}, {100, -200, 0.001f, 1}, {3.3f, 4.4f, 5.5f, 1}};
    for (int k = 0; k < 4; ++k) putVector(8 + k, vec(v[k][0], v[k][1], v[k][2], v[k][3]));
    load(transformLoopProgram(8, 16, 4));
    start();
    std::fesetround(FE_TOWARDZERO);
    for (int k = 0; k < 4; ++k) {
        for (int l = 0; l < 4; ++l) {
            float acc = m[0][l] * v[k][0];
            float p = m[1][l] * v[k][1];
            acc = acc + p;
            p = m[2][l] * v[k][2];
            acc = acc + p;
            p = m[3][l] * v[k][3];
            const float expected = acc + p;
            SCOPED_TRACE(k * 4 + l);
            EXPECT_EQ(vectorAt(16 + k).u[l], bits(expected));
        }
    }
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(vu->vi[3], 0u);
    EXPECT_EQ(vu->vi[1], 12u);
}

}  // namespace
}  // namespace vektest
