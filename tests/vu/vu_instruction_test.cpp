// Single instructions on the exact interpreter, in the run's rounding mode:
// operands to result bits, the MAC flag and the status flag once the flag
// slot has landed, and the lower instructions' integer, flag, memory,
// divider, R and EFU results.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tests/vu/vu_assembler.h"
#include "tests/vu/vu_test_support.h"
#include "vu/vu_efu.h"
#include "vu/vu_fp_environment.h"
#include "vu/vu_interpreter.h"

namespace vektest {
namespace {

using namespace vuasm;

// Each test places operands straight into the registers, executes one encoded word through the
// upper or lower entry point, and advances the core's clock until the effect under test is due.
// The fixture's helpers combine those steps, and the tables call SetUp() again wherever sticky
// flags, a halt or a busy unit would leak from one row into the next. Expected values are mostly
// raw bit patterns, since signed zeros and the last mantissa bit matter here. The constants are
// the largest finite float, which stands in for overflow, the infinity pattern and negative zero.
constexpr uint32_t kMax = 0x7F7FFFFF;
constexpr uint32_t kInf = 0x7F800000;
constexpr uint32_t kNegZero = 0x80000000;

// Owns one core and its data memory. SetUp() replaces the core but leaves data as it is, so a test
// that calls it again keeps earlier memory contents.
class VuInstructionTest : public testing::Test {
protected:
    void SetUp() override {
        vu = makeVuCore(1);
        vu->dataMemory = data;  // the binding a run makes, for the store slots
        vu->dataSize = sizeof(data);
    }
    // Runs one upper word and lets four cycles pass, so its flags land.
    void upperAndLand(uint32_t word) {
        // The rounding mode has to be in force while the word executes: FLT_MAX - 1 gives kMax - 1
        // toward zero, but would stay kMax when rounding to nearest.
        VuRoundingScope rounding;
        executeVuUpper(*vu, word);
        vu->runUntilCycle(vu->cycle + 4);
    }
    // With the default of 0 cycles the clock stands still, which is enough for results readable
    // right after the call. Stores need 1 cycle; divider and EFU tests pass latency - 1 and then
    // tick once to catch the exact landing cycle.
    void lowerAndLand(uint32_t word, uint32_t cycles = 0) {
        VuRoundingScope rounding;
        executeVuLower(*vu, word, data, sizeof(data));
        vu->runUntilCycle(vu->cycle + cycles);
    }

    std::unique_ptr<VuCore> vu;
    // 4096 bytes are 256 quadwords or 1024 words, so the last quadword holds words 1020 to 1023.
    uint8_t data[4096] = {};
};

// One row: the operands, the word, and the expected result with both flag registers. In mac each
// group of four bits has x highest: O in bits 15-12, U in 11-8, S in 7-4, Z in 3-0. In status Z,
// S, U and O are 1, 2, 4 and 8, and their sticky copies sit six bits higher.
struct UpperCase {
    const char* name;
    uint32_t word;
    VuVector fs, ft, acc;
    uint32_t q, i;
    uint32_t fdReg;  // 0: the result is ACC
    VuVector result;
    uint32_t mac, status;
};

TEST_F(VuInstructionTest, UpperArithmeticResultsAndFlagsOverTheEdgeCases) {
    const uint32_t big = bits(1e30f), tiny = bits(1e-30f), twenty = bits(1e-20f);
    // Worked row: -1e-20 x 1e-20 is about -1e-40, below the normal range, so x becomes -0 with U,
    // S and Z. That is MAC 0x800 + 0x80 + 0x8 = 0x888 and status 7, with 7 << 6 = 0x1C0 as sticky
    // bits. In the rounding row 0x33FFFFFF lies just under 2^-23, one step above 1.0, so
    // truncation returns 1.0 where nearest would step up.
    const UpperCase cases[] = {
        {"FLT_MAX + FLT_MAX overflows every lane", add(XYZW, 3, 1, 2), vecBits(kMax, kMax, kMax, kMax),
         vecBits(kMax, kMax, kMax, kMax), {}, 0, 0, 3, vecBits(kMax, kMax, kMax, kMax), 0xF000, 0x8 | 0x200},
        {"1e-20 squared underflows to +0", mul(X, 3, 1, 2), vecBits(twenty, 0, 0, 0), vecBits(twenty, 0, 0, 0), {}, 0,
         0, 3, vecBits(0, 0, 0, 0), 0x808, 0x5 | 0x140},
        {"-1e-20 x 1e-20 underflows to -0", mul(X, 3, 1, 2), vecBits(twenty | kVuSignBit, 0, 0, 0),
         vecBits(twenty, 0, 0, 0), {}, 0, 0, 3, vecBits(kNegZero, 0, 0, 0), 0x888, 0x7 | 0x1C0},
        {"an infinity operand takes part as the maximum", add(X, 3, 1, 2), vecBits(kInf, 0, 0, 0),
         vecBits(0, 0, 0, 0), {}, 0, 0, 3, vecBits(kMax, 0, 0, 0), 0, 0},
        {"FLT_MAX - 1 rounds toward zero", add(X, 3, 1, 2), vecBits(kInf, 0, 0, 0), vec(-1, 0, 0, 0), {}, 0, 0, 3,
         vecBits(kMax - 1, 0, 0, 0), 0, 0},
        {"a denormal operand takes part as zero", add(Y, 3, 1, 2), vecBits(0, 1, 0, 0),
         vecBits(0, 0x80000001, 0, 0), {}, 0, 0, 3, vecBits(0, 0, 0, 0), 0x4, 0x1 | 0x40},
        {"MADD overflow from 1e30 x 1e30", madd(X, 3, 1, 2), vecBits(big, 0, 0, 0), vecBits(big, 0, 0, 0),
         vec(1, 0, 0, 0), 0, 0, 3, vecBits(kMax, 0, 0, 0), 0x8000, 0x8 | 0x200},
        {"MADD product underflow is sticky only", madd(X, 3, 1, 2), vecBits(tiny, 0, 0, 0), vecBits(tiny, 0, 0, 0),
         vec(2, 0, 0, 0), 0, 0, 3, vec(2, 0, 0, 0), 0, 0x100 | 0x40},
        {"MSUBi sign", upper(0x27, W, 0, 1, 3), vec(0, 0, 0, 3), {}, vec(0, 0, 0, 1), 0, bits(2), 3,
         vec(0, 0, 0, -5), 0x10, 0x2 | 0x80},
        {"ADDq", addq(Z, 3, 1), vec(0, 0, 1.5f, 0), {}, {}, bits(2.25f), 0, 3, vec(0, 0, 3.75f, 0), 0, 0},
        {"round toward zero", add(X, 3, 1, 2), vec(1, 0, 0, 0), vecBits(0x33FFFFFF, 0, 0, 0), {}, 0, 0, 3,
         vec(1, 0, 0, 0), 0, 0},
        {"OPMSUB crosses lanes and zeroes w", opmsub(XYZW, 3, 1, 2), vec(1, 2, 3, 4), vec(5, 6, 7, 8),
         vec(100, 100, 100, 100), 0, 0, 3, vec(100 - 2 * 7, 100 - 3 * 5, 100 - 1 * 6, 0), 0x1, 0x1 | 0x40},
        {"OPMULA into ACC", opmula(XYZ, 1, 2), vec(1, 2, 3, 4), vec(5, 6, 7, 8), {}, 0, 0, 0, vec(14, 15, 6, 0), 0,
         0},
        {"MULAbc into ACC", mulabc(X | Y, 1, 2, kBcZ), vec(2, -3, 0, 0), vec(0, 0, 4, 0), {}, 0, 0, 0,
         vec(8, -12, 0, 0), 0x40, 0x2 | 0x80},
    };
    for (const UpperCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh core for each row, because sticky status bits outlive the instruction that set
        // them.
        SetUp();
        vu->vf[1] = c.fs;
        vu->vf[2] = c.ft;
        vu->acc = c.acc;
        vu->q = c.q;
        vu->i = c.i;
        upperAndLand(c.word);
        const VuVector& out = c.fdReg != 0 ? vu->vf[c.fdReg] : vu->acc;
        // The dest mask is in bits 21 to 24 of the word. Lanes outside it are not compared, so the
        // rows may leave them at zero.
        const uint32_t dest = (c.word >> 21) & 15;
        for (int lane = 0; lane < 4; ++lane) {
            if (dest & vuLaneBit(lane)) {
                EXPECT_EQ(out.u[lane], c.result.u[lane]) << "lane " << lane;
            }
        }
        // The whole register is compared, so lanes outside dest must add no bits: the 1e-20 row
        // has zeros in y, z and w, yet expects the Z bit of x alone.
        EXPECT_EQ(vu->macFlag, c.mac);
        EXPECT_EQ(vu->statusFlag, c.status);
    }
}

// The factor is exact in a float and the -1 in ACC cancels the leading one, so the product's
// rounding alone decides the result.
TEST_F(VuInstructionTest, MaddRoundsTheProductBeforeTheAdd) {
    // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24: the product rounds to 1 + 2^-11, so ACC - 1 leaves 2^-11.
    // A fused multiply-add would keep the 2^-24 and give 0x3A000400.
    const float factor = 1.0f + std::ldexp(1.0f, -12);
    vu->vf[1] = vec(factor, 0, 0, 0);
    vu->vf[2] = vec(factor, 0, 0, 0);
    vu->acc = vec(-1, 0, 0, 0);
    upperAndLand(madd(X, 3, 1, 2));
    EXPECT_EQ(vu->vf[3].u[0], 0x3A000000u);
}

TEST_F(VuInstructionTest, MaxMiniTiesTakeTheSecondOperandAndSetNoFlags) {
    // x and y hold the two zeros in opposite order. Both instructions must return the zero from
    // the second operand, which tells a tie rule from an ordering of -0 below +0. In w the
    // infinity takes part as kMax.
    vu->vf[1] = vecBits(0, kNegZero, bits(3), bits(-1));
    vu->vf[2] = vecBits(kNegZero, 0, bits(2), kInf);
    upperAndLand(max(XYZW, 3, 1, 2));
    EXPECT_EQ(vu->vf[3].u[0], kNegZero);
    EXPECT_EQ(vu->vf[3].u[1], 0u);
    EXPECT_EQ(vu->vf[3].u[2], bits(3));
    EXPECT_EQ(vu->vf[3].u[3], kMax);
    upperAndLand(mini(XYZW, 4, 1, 2));
    EXPECT_EQ(vu->vf[4].u[0], kNegZero);
    EXPECT_EQ(vu->vf[4].u[1], 0u);
    EXPECT_EQ(vu->vf[4].u[2], bits(2));
    EXPECT_EQ(vu->vf[4].u[3], bits(-1));
    // The zeros in x and y would have raised Z, and -1 in w would have raised S, had either
    // instruction written flags.
    EXPECT_EQ(vu->macFlag | vu->statusFlag, 0u);
    EXPECT_FALSE(vu->hasPendingWork());
}

TEST_F(VuInstructionTest, ConversionsSaturateTruncateAndRoundTowardZero) {
    // One lane per rule: 2^31 is one too large and saturates, -3e9 saturates at the negative end,
    // and -1.9 truncates to -1. The w lane is for the form with four fraction bits: 1.03 x 16 =
    // 16.48, which gives 16.
    vu->vf[1] = vec(2147483648.0f, -3e9f, -1.9f, 1.03f);
    upperAndLand(ftoi(0, X | Y | Z, 2, 1));
    EXPECT_EQ(vu->vf[2].u[0], 0x7FFFFFFFu);
    EXPECT_EQ(vu->vf[2].u[1], 0x80000000u);
    EXPECT_EQ(vu->vf[2].u[2], 0xFFFFFFFFu);
    upperAndLand(ftoi(1, W, 2, 1));
    EXPECT_EQ(vu->vf[2].u[3], 16u);
    // Integer patterns for ITOF, except w, which holds infinity for ABS. 0x7FFFFFFF does not fit a
    // 24-bit mantissa, so truncation drops it to 2^31 - 128. The 16 in z is read with four
    // fraction bits and gives 1.0.
    vu->vf[1] = vecBits(0x7FFFFFFF, 0xFFFFFFF0, 16, kInf);
    upperAndLand(itof(0, X | Y, 3, 1));
    EXPECT_EQ(vu->vf[3].u[0], bits(2147483520.0f));  // toward zero, not 2^31
    EXPECT_EQ(vu->vf[3].u[1], bits(-16.0f));
    upperAndLand(itof(1, Z, 3, 1));
    EXPECT_EQ(vu->vf[3].u[2], bits(1.0f));
    upperAndLand(abs(W, 4, 1));
    EXPECT_EQ(vu->vf[4].u[3], kMax);
    EXPECT_EQ(vu->macFlag, 0u);
}

TEST_F(VuInstructionTest, ClipJudgesRawPatternsAndChains) {
    vu->vf[1] = vecBits(bits(1.0f), bits(-1.0f), 0x00000001, 0);
    vu->vf[2] = vecBits(0, 0, 0, 0);  // w = 0: every normal lane is outside
    // CLIP extends clipChain and the outcome later lands in clipFlag, so both start with the same
    // history.
    vu->clipFlag = 0x3F;
    vu->clipChain = 0x3F;
    upperAndLand(clip(1, 2));
    // The old six bits move up and the new judgment enters below: 0x9 is x above +w (1) and y
    // below -w (8). The denormal in z counts as zero, so it is not outside.
    EXPECT_EQ(vu->clipFlag, (0x3Fu << 6) | 0x9u);
    vu->vf[1] = vec(2, -0.5f, 5, 0);
    vu->vf[2] = vec(0, 0, 0, -1);  // |w| = 1
    upperAndLand(clip(1, 2));
    // Against |w| = 1, x = 2 sets 0x1 and z = 5 sets 0x10, while y = -0.5 is inside. The register
    // keeps 24 bits, so 18 bits of earlier judgments survive the shift.
    EXPECT_EQ(vu->clipFlag & 0x3F, 0x11u);
    EXPECT_EQ(vu->clipFlag >> 6, (0x3Fu << 6 | 0x9u) & 0x3FFFF);
}

TEST_F(VuInstructionTest, ReservedUpperWordsAreReportedAndDestZeroSetsNoFlags) {
    testing::internal::CaptureStderr();
    upperAndLand(upper(0x30, XYZW, 1, 2, 3));
    // Cycle 0 is expected although the helper advances the clock, because the report is printed
    // during execution.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[VU1 reserved upper] cycle=0 pc=0x0 instruction=0x1e110f0\n");
    EXPECT_EQ(vu->halted, 1);
    // The halt from the reserved word would otherwise still be set at the next check.
    SetUp();
    upperAndLand(upperSpecial(0x30, XYZW, 1, 2));
    upperAndLand(0);  // the zero word: ADDbc x with dest 0, no effect
    EXPECT_EQ(vu->halted, 0);
    vu->vf[1] = vecBits(kMax, 0, 0, 0);
    vu->vf[2] = vecBits(kMax, 0, 0, 0);
    // A marker: with dest 0 even an overflowing sum must queue no flag write, or landing it would
    // replace this value.
    vu->macFlag = 0x1234;
    upperAndLand(add(0, 3, 1, 2));
    EXPECT_EQ(vu->macFlag, 0x1234u);
    EXPECT_EQ(vu->vf[3].u[0], 0u);
    testing::internal::CaptureStderr();
    upperAndLand(upperSpecial(0x2B, XYZW, 1, 2));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("reserved upper"), std::string::npos);
}

// No cycle passes between the eight queued writes and the ADD, so none has freed its slot. The
// report then carries the code of the full flag group in place of the instruction word.
TEST_F(VuInstructionTest, ANinthFlagWriteWhileEightWaitHalts) {
    const uint8_t nibbles[4] = {};
    for (int k = 0; k < 8; ++k) vu->enqueueFmacFlags(nibbles, 0xF, 0);
    testing::internal::CaptureStderr();
    VuRoundingScope rounding;
    executeVuUpper(*vu, add(XYZW, 3, 1, 2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[VU1 reserved upper] cycle=0 pc=0x0 instruction=0xffffffff\n");
    EXPECT_EQ(vu->halted, 1);
}

TEST_F(VuInstructionTest, DividerResultsAndStatusLandAfterTheirLatency) {
    struct Case {
        const char* name;
        uint32_t word;
        uint32_t fs, ft;
        uint32_t latency, q, status;
    };
    // The quotient's sign comes from both operands, zeros included, so 1 / -0 gives the negative
    // maximum. Zero over zero is invalid (0x10) and a nonzero value over zero is a division by
    // zero (0x20), each with its sticky copy six bits higher. A negative root operand sets the
    // invalid bit but the root is taken of its magnitude: -4 gives 2.
    const Case cases[] = {
        {"0 / 0", div(1, 0, 2, 0), 0, 0, 7, kMax, 0x10 | 0x400},
        {"-1 / +0", div(1, 0, 2, 0), bits(-1), 0, 7, 0xFF7FFFFF, 0x20 | 0x800},
        {"1 / -0", div(1, 0, 2, 0), bits(1), kNegZero, 7, 0xFF7FFFFF, 0x20 | 0x800},
        {"6 / 3", div(1, 0, 2, 0), bits(6), bits(3), 7, bits(2), 0},
        {"sqrt -4", sqrt(2, 0), 0, bits(-4), 7, bits(2), 0x10 | 0x400},
        {"sqrt -0 is not negative", sqrt(2, 0), 0, kNegZero, 7, 0, 0},
        {"rsqrt 8 / sqrt 16", rsqrt(1, 0, 2, 0), bits(8), bits(16), 13, bits(2), 0},
        {"rsqrt -2 / 0", rsqrt(1, 0, 2, 0), bits(-2), 0, 13, 0xFF7FFFFF, 0x20 | 0x800},
        {"rsqrt 0 / 0", rsqrt(1, 0, 2, 0), 0, 0, 13, kMax, 0x10 | 0x400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        vu->vf[1] = vecBits(c.fs, 0, 0, 0);
        vu->vf[2] = vecBits(c.ft, 0, 0, 0);
        lowerAndLand(c.word, c.latency - 1);
        // One cycle before the landing Q still shows its reset value, so a result that arrives
        // early fails here.
        EXPECT_EQ(vu->q, VuCore::kOne);
        vu->tick();
        EXPECT_EQ(vu->q, c.q);
        EXPECT_EQ(vu->statusFlag, c.status);
    }
}

TEST_F(VuInstructionTest, IntegerAndFlagOperations) {
    struct Case {
        const char* name;
        uint32_t word;
        uint32_t reg, expected;
    };
    // The operands and flag registers are set once for all rows. Integer registers are 32-bit
    // cells holding sign-extended 16-bit values, hence 0xFFFFFFFE for -2.
    vu->vi[2] = 0x7FFF;
    vu->vi[3] = 0xFFFFFFFE;  // -2
    vu->statusFlag = 0x3C5;
    vu->macFlag = 0x00F0;
    vu->clipFlag = 0xFFF0F1;
    vu->top = 0x7FF;
    vu->itop = 0x123;
    // ISUB: -2 - 32767 = -32769, which wraps to 0x7FFF. FCGET returns the low 12 bits of 0xFFF0F1,
    // and XTOP cuts 0x7FF to ten bits, 0x3FF. FCAND, FCOR and FCEQ put their answer in VI1; FCOR
    // gives 1 because 0xFFF0F1 | 0x000F0E fills all 24 bits.
    const Case cases[] = {
        {"IADDIU wraps to 16 bits, sign-extended", iaddiu(4, 2, 1), 4, 0xFFFF8000},
        {"ISUBIU", isubiu(4, 3, 0x7FFF), 4, 0x7FFF},
        {"IADD", iadd(4, 2, 3), 4, 0x7FFD},
        {"ISUB wraps to 16 bits", isub(4, 3, 2), 4, 0x7FFF},
        {"IADDI -16", iaddi(4, 2, -16), 4, 0x7FEF},
        {"IAND whole cells", iand(4, 3, 2), 4, 0x7FFE},
        {"IOR", ior(4, 2, 3), 4, 0xFFFFFFFF},
        {"writes to VI0 are dropped", iaddiu(0, 2, 1), 0, 0},
        {"FSAND", fsand(4, 0xFFF), 4, 0x3C5},
        {"FSOR", fsor(4, 0x800), 4, 0xBC5},
        {"FSEQ", fseq(4, 0x3C5), 4, 1},
        {"FMAND zero-extends", fmand(4, 3), 4, 0xF0},
        {"FMOR", fmor(4, 2), 4, 0x7FFF},
        {"FMEQ", fmeq(4, 3), 4, 0},
        {"FCGET", fcget(4), 4, 0x0F1},
        {"FCAND", fcand(0x000001), 1, 1},
        {"FCOR", fcor(0x000F0E), 1, 1},
        {"FCEQ", fceq(0xFFF0F1), 1, 1},
        {"XTOP", xtop(4), 4, 0x3FF},
        {"XITOP", xitop(4), 4, 0x123},
        {"MTIR sign-extends the low half", mtir(4, 1, 2), 4, 0xFFFF8001},
    };
    vu->vf[1] = vecBits(0, 0, 0x12348001, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The operands are put back and the result registers cleared after each row, so no row
        // depends on what the previous one wrote.
        const uint32_t vi2 = vu->vi[2], vi3 = vu->vi[3];
        lowerAndLand(c.word);
        EXPECT_EQ(vu->vi[c.reg], c.expected);
        vu->vi[4] = 0;
        vu->vi[1] = 0;
        vu->vi[2] = vi2;
        vu->vi[3] = vi3;
    }
}

TEST_F(VuInstructionTest, LoadsAndStoresWrapAndUseTheirLanes) {
    // Every word holds its own index, so a loaded value tells which address and lane it came from.
    for (uint32_t k = 0; k < sizeof(data) / 4; ++k) std::memcpy(data + 4 * k, &k, 4);
    vu->vi[2] = 0;
    lowerAndLand(lq(Y | W, 5, 2, -1));  // (0 - 1) x 16 wraps to the last quadword
    EXPECT_EQ(vu->vf[5].u[0], 0u);
    EXPECT_EQ(vu->vf[5].u[1], 1021u);
    EXPECT_EQ(vu->vf[5].u[3], 1023u);
    lowerAndLand(lqi(XYZW, 6, 0));  // is = 0: from address 0, VI0 stays 0
    EXPECT_EQ(vu->vf[6].u[2], 2u);
    EXPECT_EQ(vu->vi[0], 0u);
    // LQD decrements first: 4 becomes 3, and quadword 3 begins at word 12.
    vu->vi[3] = 4;
    lowerAndLand(lqd(X, 6, 3));
    EXPECT_EQ(vu->vi[3], 3u);
    EXPECT_EQ(vu->vf[6].u[0], 12u);
    // Base 2 plus offset 1 is quadword 3, whose z lane is word 14.
    vu->vi[7] = 2;
    lowerAndLand(ilw(Z | W, 8, 7, 1));  // the first dest lane: z
    EXPECT_EQ(vu->vi[8], 14u);
    vu->vi[9] = 0x1F;
    lowerAndLand(ilwr(0, 8, 9));  // dest 0 reads w
    EXPECT_EQ(vu->vi[8], 127u);

    vu->vf[4] = vecBits(0xA, 0xB, 0xC, 0xD);
    // The cell is not sign-extended here, yet the address wraps: 0xFFFF + 3 leaves quadword 2,
    // byte 32. The y word stays 9 because it is outside dest.
    vu->vi[5] = 0xFFFF;  // -1 + 3 = quadword 2
    lowerAndLand(sq(X | Z, 4, 5, 3), 1);
    uint32_t words[4];
    std::memcpy(words, data + 32, 16);
    EXPECT_EQ(words[0], 0xAu);
    EXPECT_EQ(words[1], 9u);
    EXPECT_EQ(words[2], 0xCu);
    vu->vi[6] = 0x8765;
    vu->vi[10] = 5;
    lowerAndLand(iswr(Y, 6, 10), 1);
    std::memcpy(words, data + 80, 16);
    EXPECT_EQ(words[1], 0x8765u);
    EXPECT_EQ(words[0], 20u);
    // SQI stores at the old index and then increments it: quadword 1 is byte 16, and VI11 ends at
    // 2.
    vu->vi[11] = 1;
    lowerAndLand(sqi(W, 4, 11), 1);
    EXPECT_EQ(vu->vi[11], 2u);
    std::memcpy(words, data + 16, 16);
    EXPECT_EQ(words[3], 0xDu);

    // No data memory: nothing is loaded or stored, but the index still moves.
    vu->vi[12] = 7;
    // Called directly because the helper passes the fixture's memory. The store is dropped at
    // issue, so no slot is left waiting.
    executeVuLower(*vu, sqi(XYZW, 4, 12), nullptr, 0);
    EXPECT_EQ(vu->vi[12], 8u);
    EXPECT_FALSE(vu->hasPendingWork());
}

TEST_F(VuInstructionTest, MovesRandomNumbersAndTheEfuRegister) {
    vu->vf[1] = vecBits(1, 2, 3, 4);
    lowerAndLand(mr32(XYZW, 2, 1));
    EXPECT_EQ(vu->vf[2].u[0], 2u);
    EXPECT_EQ(vu->vf[2].u[3], 1u);
    vu->vi[3] = 0xFFFFFFF0;
    lowerAndLand(mfir(Y, 4, 3));
    EXPECT_EQ(vu->vf[4].u[1], 0xFFFFFFF0u);
    // RINIT keeps the low 23 bits, 0x345678, under the exponent of 1.0. RXOR with the same lane
    // then cancels them and leaves 0x3F800000.
    vu->vf[5] = vecBits(0, 0x12345678, 0, 0);
    lowerAndLand(rinit(5, 1));
    EXPECT_EQ(vu->r, 0x3FB45678u);
    lowerAndLand(rxor(5, 1));
    EXPECT_EQ(vu->r, 0x3F800000u);
    // RNEXT shifts left and feeds in bit 4 XOR bit 22. With both set the new bit is 0, so R
    // becomes 0x3F800020.
    vu->r = 0x3FC00010;  // bit 22 and bit 4 set
    lowerAndLand(rnext(X, 6));
    EXPECT_EQ(vu->r, ((((0x3FC00010u & 0x3FFFFF) << 1) | 1) ^ 1) | 0x3F800000u);
    EXPECT_EQ(vu->vf[6].u[0], vu->r);
    lowerAndLand(rget(W, 6));
    EXPECT_EQ(vu->vf[6].u[3], vu->r);
    vu->p = 0x1234;
    lowerAndLand(mfp(Z, 7));
    EXPECT_EQ(vu->vf[7].u[2], 0x1234u);
}

TEST_F(VuInstructionTest, ReservedLowerWordsAreReportedWithTheWord) {
    // The first two words carry reserved function codes and the third a reserved main opcode; all
    // three must reach the same report with the word unchanged.
    for (const uint32_t word : {lowerSpecial(0x77, 0, 0, 0), lowerFunction(0x33, 1, 2, 3), 0x06000000u}) {
        SCOPED_TRACE(word);
        SetUp();
        testing::internal::CaptureStderr();
        lowerAndLand(word);
        char expected[96];
        std::snprintf(expected, sizeof(expected), "[VU1 reserved lower] cycle=0 pc=0x0 instruction=0x%x\n", word);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
        EXPECT_EQ(vu->halted, 1);
    }
}

TEST_F(VuInstructionTest, EfuOperationsLandInPAfterTheirLatencies) {
    struct Case {
        const char* name;
        uint32_t word;
        VuVector fs;
        uint32_t latency;
        float expected;
    };
    // Operands are chosen so the answers are exact and can be compared for equality: ELENG of (2,
    // 3, 6) is the root of 49. The w lane of ESADD, ELENG and ERLENG is ignored. Reciprocals of
    // zero give 0, not the maximum, and EATANxy with x = 0 gives 0, not pi/2.
    const Case cases[] = {
        {"ESADD", efu(0x70, 1), vec(1, 2, 3, 9), 11, 14.0f},
        {"ERSADD", efu(0x71, 1), vec(0, 2, 0, 0), 18, 0.25f},
        {"ERSADD of 0", efu(0x71, 1), vec(0, 0, 0, 0), 18, 0.0f},
        {"ELENG", efu(0x72, 1), vec(2, 3, 6, 0), 18, 7.0f},
        {"ERLENG of 0", efu(0x73, 1), vec(0, 0, 0, 5), 24, 0.0f},
        {"ESUM", efu(0x76, 1), vec(1, 2, 3, 4), 12, 10.0f},
        {"ESQRT", efu(0x78, 1, 2), vec(0, 0, 9, 0), 12, 3.0f},
        {"ESQRT of a negative keeps it", efu(0x78, 1, 0), vec(-4, 0, 0, 0), 12, -4.0f},
        {"ERSQRT", efu(0x79, 1, 3), vec(0, 0, 0, 4), 18, 0.5f},
        {"ERCPR of 0", efu(0x7A, 1, 1), vec(0, 0, 0, 0), 12, 0.0f},
        {"ERCPR", efu(0x7A, 1, 1), vec(0, 4, 0, 0), 12, 0.25f},
        {"EATANxy with x = 0", efu(0x74, 1), vec(0, 5, 0, 0), 54, 0.0f},
        {"EEXP of 0", efu(0x7E, 1, 0), vec(0, 0, 0, 0), 44, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        vu->vf[1] = c.fs;
        lowerAndLand(c.word, c.latency - 1);
        EXPECT_EQ(vu->p, 0u);
        vu->tick();
        EXPECT_EQ(asFloat(vu->p), c.expected);
    }
    // EEXP computes e^-v; ESIN follows sin.
    SetUp();
    vu->vf[1] = vec(1, 0, 0, 0);
    lowerAndLand(efu(0x7E, 1, 0), 44);
    EXPECT_NEAR(asFloat(vu->p), std::exp(-1.0), 1e-6);
    vu->vf[1] = vec(0, 0.5f, 0, 0);
    // Issued on the same core at cycle 44, once EEXP has landed, so P is free to take the new
    // result.
    lowerAndLand(efu(0x7C, 1, 1), 29);
    EXPECT_NEAR(asFloat(vu->p), std::sin(0.5), 1e-6);
}

TEST(VuEfuArctangent, FollowsAtanOverZeroToOneAndBeyond) {
    double worst = 0;
    // 257 evenly spaced points, both ends included; the largest error is kept so that one bound
    // covers the whole interval.
    for (int k = 0; k <= 256; ++k) {
        const float t = static_cast<float>(k) / 256.0f;
        worst = std::max(worst, std::fabs(double(vuEfuArctangent(t)) - std::atan(double(t))));
    }
    EXPECT_LT(worst, 2.5e-5);  // the series' own accuracy at tan(pi/8)
    for (const float t : {-1.0f, -0.25f, 3.0f, 1000.0f}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(vuEfuArctangent(t), std::atan(double(t)), 2.5e-5);
    }
    auto vu = makeVuCore(1);
    vu->vf[1] = vec(2, 1, 0, 0);
    {
        // Confined to the instruction itself, so the library atan used for comparison below is
        // called outside this scope.
        VuRoundingScope rounding;
        executeVuLower(*vu, efu(0x74, 1), nullptr, 0);  // EATANxy: atan(y / x)
    }
    vu->runUntilCycle(54);
    EXPECT_NEAR(asFloat(vu->p), std::atan(0.5), 2.5e-5);
}

}  // namespace
}  // namespace vektest
