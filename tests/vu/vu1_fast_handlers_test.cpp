// The fast-path handlers against the exact interpreter: the arithmetic
// families on seeded random operands and on the edge values, the other
// handler families on tables, and the fast path's own flag rules.

#include <gtest/gtest.h>

#include <immintrin.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "tests/vu/vu_assembler.h"
#include "tests/vu/vu_test_support.h"
#include "vu/vu1_fast_handlers.h"
#include "vu/vu_fp_environment.h"
#include "vu/vu_interpreter.h"

namespace vektest {
namespace {

using namespace vuasm;

// Instructions run on two VU1 cores, one through the interpreter and one through the fast
// handlers, and the resulting registers are compared bit for bit. The interpreter takes an encoded
// word and must then be run for some cycles before its result lands. A handler takes a hand-filled
// record of register pointers, lane mask and ring slot, and writes its register at once. MAC and
// clip flags wait in rings in the shared state, and Q in a pending value, until a commit record
// moves them to the core. Where the fast path has flag rules of its own, the expected values are
// written out.
constexpr uint32_t kMax = 0x7F7FFFFF;
// Arithmetic does not carry this value on: the MAC flag test expects +inf + 1 to give kMax.
constexpr uint32_t kInf = 0x7F800000;

// Runs records one after another in the fast path's SIMD environment.
void runFast(Vu1FastState& state, std::initializer_list<Vu1FastOp> records) {
    // The fast path's control word as a run sets it, the caller's kept aside.
    const VuFastControlScope control;
    // The whole register is compared, sticky exception bits included, so the check has to come
    // before the first record. ASSERT_EQ leaves only this function: on a mismatch no record runs
    // and the calling test goes on.
    ASSERT_EQ(_mm_getcsr(), kVu1FastMxcsr);
    for (const Vu1FastOp& op : records) op.handler(state, op);
}

// Two cores with a 16 KB data memory each. The state and the cores hold raw pointers into this
// object's arrays, so a Pair2 must stay where it was built; a moved one would still point at the
// old arrays.
struct Pair2 {
    std::unique_ptr<VuCore> exact = makeVuCore(1);
    std::unique_ptr<VuCore> fast = makeVuCore(1);
    Vu1FastState state;
    uint8_t exactData[0x4000] = {};
    uint8_t fastData[0x4000] = {};

    Pair2() {
        state.regs = fast.get();
        state.core = fast.get();
        state.dataMemory = fastData;
        // The mask 0x3FFF wraps byte addresses, which works only while the size is a power of two.
        state.dataMask = sizeof(fastData) - 1;
        exact->dataMemory = exactData;
        exact->dataSize = sizeof(exactData);
        fast->dataMemory = fastData;
        fast->dataSize = sizeof(fastData);
    }
    // The function runs once for each core, so it must do the same both times; drawing random
    // numbers inside it would give the cores different operands.
    void setBoth(const std::function<void(VuCore&)>& set) {
        set(*exact);
        set(*fast);
    }
    // The interpreter's upper instruction, landed after four cycles.
    void exactUpper(uint32_t word) {
        // The scope ends on return, so a following runFast starts from the caller's control word
        // and not the interpreter's.
        VuRoundingScope rounding;
        executeVuUpper(*exact, word);
        exact->runUntilCycle(exact->cycle + 4);
    }
    // The caller names the wait; the divider test passes 13 cycles for DIV, SQRT and RSQRT alike.
    void exactLower(uint32_t word, uint32_t cycles) {
        VuRoundingScope rounding;
        executeVuLower(*exact, word, exactData, sizeof(exactData));
        exact->runUntilCycle(exact->cycle + cycles);
    }
};

// The upper function number of each operation and operand form of the fast path.
uint32_t functionNumber(uint32_t operation, uint32_t form) {
    // Operations 0 to 4 are ADD, SUB, MUL, MADD and MSUB. Forms 0 to 3 broadcast ft's x to w, 4
    // takes the whole vector, 5 takes Q and 6 takes I.
    static constexpr uint32_t kBroadcast[5] = {0x00, 0x04, 0x18, 0x08, 0x0C};
    static constexpr uint32_t kVector[5] = {0x28, 0x2C, 0x2A, 0x29, 0x2D};
    static constexpr uint32_t kQForm[5] = {0x20, 0x24, 0x1C, 0x21, 0x25};
    static constexpr uint32_t kIForm[5] = {0x22, 0x26, 0x1E, 0x23, 0x27};
    // The lane sits in the low two bits: MUL by ft.z is 0x18 + 2 = 0x1A.
    if (form < 4) return kBroadcast[operation] + form;
    if (form == 4) return kVector[operation];
    return form == 5 ? kQForm[operation] : kIForm[operation];
}

uint32_t randomNormal(std::mt19937& random) {
    const uint32_t sign = random() & 1;
    // Biased exponents 110 to 144 keep magnitudes from 2^-17 to just below 2^18. Products then
    // stay between 2^-34 and 2^36, far from overflow and denormals, which is what allows the MAC
    // flags to be compared as well.
    const uint32_t exponent = 110 + random() % 35;
    return (sign << 31) | (exponent << 23) | (random() & 0x7FFFFF);
}

// Any exponent, 0 and 255 among them: products and sums that overflow or
// fall below the smallest normal.
uint32_t randomAnyExponent(std::mt19937& random) {
    const uint32_t sign = random() & 1;
    const uint32_t exponent = random() % 256;
    return (sign << 31) | (exponent << 23) | (random() & 0x7FFFFF);
}

// Compares one arithmetic handler with the interpreter on the given registers.
void compareArithmetic(uint32_t operation, uint32_t form, bool toAcc, uint32_t mask, const VuVector& fs,
                       const VuVector& ft, const VuVector& acc, uint32_t q, uint32_t i, bool compareMac) {
    // A new pair for each comparison keeps flags, accumulator and destination of an earlier round
    // out of this one.
    Pair2 p;
    p.setBoth([&](VuCore& vu) {
        vu.vf[1] = fs;
        vu.vf[2] = ft;
        vu.acc = acc;
        vu.q = q;
        vu.i = i;
    });
    const uint32_t number = functionNumber(operation, form);
    // The accumulator forms use the special encoding, which has no destination register field.
    p.exactUpper(toAcc ? upperSpecial(number, mask, 2, 1) : upper(number, mask, 2, 1, 3));
    Vu1FastOp op;
    op.handler = Vu1FastPath::selectArithmeticHandler(operation, form, toAcc);
    // This is set for the accumulator forms too, but their result is looked for in acc below.
    op.dst = &p.fast->vf[3];
    op.src1 = &p.fast->vf[1];
    op.src2 = &p.fast->vf[2];
    op.mask = uint8_t(mask);
    op.flags = 1;
    // The MAC result is expected in this ring entry; a slot other than 0 shows that the record's
    // slot is followed.
    op.slot = 5;
    runFast(p.state, {op});
    const VuVector& exactOut = toAcc ? p.exact->acc : p.exact->vf[3];
    const VuVector& fastOut = toAcc ? p.fast->acc : p.fast->vf[3];
    // Lanes outside the mask are compared too, so a handler that writes one of them fails.
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(fastOut.u[lane], exactOut.u[lane]) << "lane " << lane;
    }
    if (compareMac) {
        // The interpreter's flag has landed after its four cycles, while the fast one is still in
        // the ring because no commit was run.
        EXPECT_EQ(p.state.macRing[5], p.exact->macFlag);
    }
}

TEST(Vu1FastHandlers, ArithmeticFamiliesMatchTheInterpreterOnRandomOperands) {
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random(0x5EED);
    for (uint32_t operation = 0; operation < 5; ++operation) {
        for (uint32_t form = 0; form < 7; ++form) {
            for (const bool toAcc : {false, true}) {
                for (int round = 0; round < 40; ++round) {
                    SCOPED_TRACE(std::to_string(operation) + "/" + std::to_string(form) + (toAcc ? " acc" : "") +
                                 " #" + std::to_string(round));
                    VuVector fs, ft, acc;
                    for (int lane = 0; lane < 4; ++lane) {
                        fs.u[lane] = randomNormal(random);
                        ft.u[lane] = randomNormal(random);
                        acc.u[lane] = randomNormal(random);
                    }
                    // The range is 1 to 15, so at least one lane is written.
                    const uint32_t mask = 1 + random() % 15;
                    compareArithmetic(operation, form, toAcc, mask, fs, ft, acc, randomNormal(random),
                                      randomNormal(random), true);
                    // The whole exponent range: the same results (the MAC flag follows
                    // the fast path's own rules there).
                    for (int lane = 0; lane < 4; ++lane) {
                        fs.u[lane] = randomAnyExponent(random);
                        ft.u[lane] = randomAnyExponent(random);
                        acc.u[lane] = randomAnyExponent(random);
                    }
                    compareArithmetic(operation, form, toAcc, mask, fs, ft, acc, randomAnyExponent(random),
                                      randomAnyExponent(random), false);
                    // Stops at the first bad round, since one faulty handler could otherwise fail
                    // in thousands of comparisons.
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

// Pairs 14 values with each other for five operations, 980 comparisons in all. The accumulator
// holds 2, -2, a and b, so one call tries a product against both ordinary and edge accumulators.
TEST(Vu1FastHandlers, ArithmeticResultsMatchTheInterpreterOnEdgeValues) {
    // Both zeros, the smallest denormals, the largest finite values, infinities, a NaN pattern and
    // the smallest normal. The squares of 1e-20 and 1e30 leave the normal range on either side.
    const uint32_t edges[] = {0, 0x80000000, 1, 0x80000001, kMax, 0xFF7FFFFF, kInf, 0xFF800000, 0x7FC00000,
                              0x3F800000, 0x00800000, bits(1e-20f), bits(1e30f), bits(-2.5f)};
    for (uint32_t operation = 0; operation < 5; ++operation) {
        for (const uint32_t a : edges) {
            for (const uint32_t b : edges) {
                SCOPED_TRACE(std::to_string(operation) + " " + std::to_string(a) + " " + std::to_string(b));
                // A multiply-accumulate whose product overflows or lands among the denormals
                // included: the fast path settles those lanes as the interpreter does.
                compareArithmetic(operation, 4, false, 0xF, vecBits(a, a, a, a), vecBits(b, b, b, b),
                                  vecBits(bits(2.0f), bits(-2.0f), a, b), kVuFlagS, 0, false);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// The x87 unit keeps its rounding and precision in a control word of its own, so checking MXCSR
// alone would not notice a change there.
unsigned short x87Control() {
    unsigned short word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

TEST(Vu1FastHandlers, ExactSettlingLeavesTheFastAndTheCallersEnvironmentsAsTheyWere) {
    // A multiply with one lane overflowing and three in range: settled by the
    // exact lane arithmetic, which sets its environment up once in the run.
    Pair2 p;
    p.setBoth([](VuCore& vu) {
        // Against vf2, x overflows (1e60), and the other lanes give 3, -21 and -2.
        vu.vf[1] = vecBits(bits(1e30f), bits(1.5f), bits(-3.0f), bits(0.25f));
        vu.vf[2] = vecBits(bits(1e30f), bits(2.0f), bits(7.0f), bits(-8.0f));
    });
    p.exactUpper(upper(functionNumber(2, 4), 0xF, 2, 1, 3));
    Vu1FastOp op;
    op.handler = Vu1FastPath::selectArithmeticHandler(2, 4, false);
    op.dst = &p.fast->vf[3];
    op.src1 = &p.fast->vf[1];
    op.src2 = &p.fast->vf[2];
    op.mask = 0xF;
    // Both control words are read before the scope opens, as the reference for the hand-off and
    // for the end of the run.
    const unsigned short callerX87 = x87Control();
    // The low six bits are sticky and change with ordinary arithmetic, so only the control bits
    // are compared here.
    const unsigned callerControl = _mm_getcsr() & ~0x3Fu;  // without the exception flags
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    {
        const VuFastControlScope control;
        // Repeated because the exact environment is set up on the first use only; the later calls
        // take the path where it already exists.
        for (int k = 0; k < 3; ++k) {
            op.handler(p.state, op);
            EXPECT_EQ(_mm_getcsr() & ~0x3Fu, kVu1FastMxcsr & ~0x3Fu);
        }
        {
            // A hand-off out of the run sees the caller's rounding in both units.
            const VuCallerEnvironmentScope caller;
            EXPECT_EQ(x87Control(), callerX87);
            EXPECT_EQ(_mm_getcsr() & ~0x3Fu, callerControl);
            EXPECT_EQ(std::fegetround(), FE_TONEAREST);
        }
        // One more multiply after the hand-off, because the run has to be able to go on once the
        // caller's environment is put away again.
        op.handler(p.state, op);
    }
    EXPECT_EQ(x87Control(), callerX87);
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, callerControl);
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(p.fast->vf[3].u[lane], p.exact->vf[3].u[lane]) << "lane " << lane;
}

// The MAC flag has four bits per group, with x highest: Z in bits 0 to 3, S in 4 to 7, U in 8 to
// 11, O in 12 to 15. So O of x is bit 15 and Z of y is bit 2.
TEST(Vu1FastHandlers, MacFlagsFollowTheFastPathsRules) {
    Pair2 p;
    p.fast->vf[1] = vecBits(kInf, bits(1e-20f), 0x80000000, bits(1.0f));
    p.fast->vf[2] = vecBits(bits(1.0f), bits(1e-20f), 0, bits(1.0f));
    Vu1FastOp add;
    add.handler = Vu1FastPath::selectArithmeticHandler(0, 4, false);
    add.dst = &p.fast->vf[3];
    add.src1 = &p.fast->vf[1];
    add.src2 = &p.fast->vf[2];
    // 8 selects x alone, so y, z and w must leave no flag even though their sums are computed from
    // edge values.
    add.mask = 8;
    add.flags = 1;
    // The copy keeps the operands and the flag setting; handler, destination, mask and slot are
    // replaced.
    Vu1FastOp mul = add;
    mul.handler = Vu1FastPath::selectArithmeticHandler(2, 4, false);
    mul.dst = &p.fast->vf[4];
    mul.mask = 0xF;
    mul.slot = 1;
    Vu1FastOp commit;
    commit.handler = Vu1FastPath::commitMacFlag;
    commit.slot = 1;
    runFast(p.state, {add, mul});
    EXPECT_EQ(p.fast->vf[3].u[0], kMax);
    EXPECT_EQ(p.state.macRing[0], 1u << 15);  // +inf + 1: O of x only, mask x
    EXPECT_EQ(p.fast->vf[4].u[1], 0u);       // 1e-20 squared: +0, Z without U
    EXPECT_EQ(p.fast->vf[4].u[2], 0x80000000u);
    // x: inf x 1 = max (O), y: Z, z: -0 x 0 = -0 (Z and S), w: 1.
    EXPECT_EQ(p.state.macRing[1], (1u << 15) | (1u << 2) | (1u << 1) | (1u << 5));
    // The handlers have filled the ring only; the core's flag changes with the commit of slot 1
    // below.
    EXPECT_EQ(p.fast->macFlag, 0u);
    runFast(p.state, {commit});
    EXPECT_EQ(p.fast->macFlag, p.state.macRing[1]);
}

// Each entry pairs an instruction word for the interpreter with the handler meant to give the same
// result.
TEST(Vu1FastHandlers, OtherUpperFamiliesMatchTheInterpreter) {
    struct Case {
        const char* name;
        uint32_t word;
        Vu1FastHandler handler;
        bool toAcc;
        VuVector fs, ft;
    };
    // In selectMinMaxHandler the second argument is 0 to 3 for a broadcast lane, 4 for the vector
    // and 5 for I, whereas 5 means Q in the arithmetic forms. The FTOI and ITOF handlers take an
    // index, 0 to 3 for 0, 4, 12 and 15 fraction bits.
    const Case cases[] = {
        {"MAX +0 / -0", max(XYZW, 3, 1, 2), Vu1FastPath::selectMinMaxHandler(true, 4), false,
         vecBits(0, 0x80000000, kInf, 1), vecBits(0x80000000, 0, bits(2.0f), 0x80000002)},
        {"MINI -0 / +0", mini(XYZW, 3, 1, 2), Vu1FastPath::selectMinMaxHandler(false, 4), false,
         vecBits(0x80000000, 0, 0xFFC00000, bits(-1.0f)), vecBits(0, 0x80000000, bits(2.0f), bits(3.0f))},
        {"MAXbc z", upper(0x12, XYZW, 2, 1, 3), Vu1FastPath::selectMinMaxHandler(true, 2), false, vec(1, 5, -3, 9),
         vec(0, 0, 4, 0)},
        {"MINIi", upper(0x1F, XYZW, 0, 1, 3), Vu1FastPath::selectMinMaxHandler(false, 5), false, vec(1, 5, -3, 9), {}},
        {"FTOI0", ftoi(0, XYZW, 3, 1), Vu1FastPath::ftoiHandler(0), false, vec(3e9f, -3e9f, -1.9f, 2147483520.0f), {}},
        {"FTOI4", ftoi(1, XYZW, 3, 1), Vu1FastPath::ftoiHandler(1), false, vec(1.99f, -0.07f, 1e-40f, 1.03f), {}},
        {"FTOI12", ftoi(2, XYZW, 3, 1), Vu1FastPath::ftoiHandler(2), false, vecBits(kInf, 0xFF800000, 7, 0), {}},
        {"FTOI15", ftoi(3, XYZW, 3, 1), Vu1FastPath::ftoiHandler(3), false, vec(0.5f, -65536.0f, 65536.0f, 3.3f), {}},
        {"ITOF0", itof(0, XYZW, 3, 1), Vu1FastPath::itofHandler(0), false, vecBits(16777217, 0x7FFFFFFF, 0x80000000, 5),
         {}},
        {"ITOF15", itof(3, XYZW, 3, 1), Vu1FastPath::itofHandler(3), false, vecBits(16777217, 3, 0xFFFF8000, 1), {}},
        {"ABS", abs(XYZW, 3, 1), Vu1FastPath::abs, false, vecBits(0x7FC00000, 5, 0xBF800000, 0xFF800000), {}},
        {"OPMULA", opmula(XYZW, 1, 2), Vu1FastPath::opmula, true, vec(1.5f, -2, 3, 4), vec(5, 6.25f, -7, 8)},
        {"OPMSUB", opmsub(XYZ, 3, 1, 2), Vu1FastPath::opmsub, false, vec(1.5f, -2, 3, 4), vec(5, 6.25f, -7, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair2 p;
        p.setBoth([&](VuCore& vu) {
            vu.vf[1] = c.fs;
            vu.vf[2] = c.ft;
            // The accumulator is not zero because OPMSUB subtracts from it: x is 10 - (-2 * -7) =
            // -4. MINIi reads the 2.0 in I.
            vu.acc = vec(10, 20, 30, 40);
            vu.i = bits(2.0f);
        });
        p.exactUpper(c.word);
        Vu1FastOp op;
        op.handler = c.handler;
        // The accumulator form gets no destination pointer, so its handler has to reach acc
        // through the state.
        op.dst = c.toAcc ? nullptr : &p.fast->vf[3];
        op.src1 = &p.fast->vf[1];
        op.src2 = &p.fast->vf[2];
        // The lane mask sits in bits 21 to 24 of the word; taking it from there gives both sides
        // the same lanes.
        op.mask = uint8_t((c.word >> 21) & 15);
        runFast(p.state, {op});
        const VuVector& exactOut = c.toAcc ? p.exact->acc : p.exact->vf[3];
        const VuVector& fastOut = c.toAcc ? p.fast->acc : p.fast->vf[3];
        for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(fastOut.u[lane], exactOut.u[lane]) << "lane " << lane;
    }
}

TEST(Vu1FastHandlers, ClipFeedsTheRingAndKeepsFourJudgements) {
    Pair2 p;
    p.fast->clipFlag = 0xABCDEF;
    // The state keeps a running clip value apart from the core's committed flag, and the two must
    // start equal for the shifted history to be right.
    p.state.clip = p.fast->clipFlag;
    // Against w = 1, x = 2 sets bit 0 and y = -2 sets bit 3, while 0.5 is inside: the judgement is
    // 0x9.
    p.fast->vf[1] = vec(2, -2, 0.5f, 0);
    p.fast->vf[2] = vec(0, 0, 0, 1);
    p.fast->vf[4] = vecBits(1, 0, 0, 0);            // a denormal x
    p.fast->vf[5] = vecBits(bits(1e-30f), 0, 0, 0);  // a normal x
    p.fast->vf[6] = VuVector{};                       // w = 0
    Vu1FastOp clip{Vu1FastPath::clip, nullptr, &p.fast->vf[1], &p.fast->vf[2]};
    runFast(p.state, {clip});
    // The older judgements move up six bits and the top ones drop out of the 24: 0xABCDEF becomes
    // 0xF37BC9.
    EXPECT_EQ(p.state.clipRing[0], ((0xABCDEFu << 6) | 0x9u) & 0xFFFFFF);
    EXPECT_EQ(p.fast->clipFlag, 0xABCDEFu);  // until the commit
    Vu1FastOp denormal{Vu1FastPath::clip, nullptr, &p.fast->vf[4], &p.fast->vf[6]};
    denormal.slot = 1;
    Vu1FastOp tiny{Vu1FastPath::clip, nullptr, &p.fast->vf[5], &p.fast->vf[6]};
    tiny.slot = 2;
    // With w = 0 the denormal x counts as zero and sets nothing, while 1e-30 is above zero and
    // sets bit 0. Both final clip records write slot 0, yet the running value advances for each.
    runFast(p.state, {denormal, tiny, clip, clip});
    EXPECT_EQ(p.state.clipRing[1] & 0x3F, 0u);
    EXPECT_EQ(p.state.clipRing[2] & 0x3F, 1u);
    EXPECT_EQ(p.state.clip, (0x0u << 18) | (0x1u << 12) | (0x9u << 6) | 0x9u);  // five judgements, four remain
    Vu1FastOp commit{Vu1FastPath::commitClipFlag};
    commit.slot = 2;
    runFast(p.state, {commit});
    // The commit takes the entry its slot names, here the value after the third judgement, and not
    // the latest running value.
    EXPECT_EQ(p.fast->clipFlag, p.state.clipRing[2]);

    // The interpreter agrees on the judgement.
    p.exact->vf[1] = p.fast->vf[1];
    p.exact->vf[2] = p.fast->vf[2];
    p.exactUpper(vuasm::clip(1, 2));
    // Only the newest six bits are compared, since the two cores started with different histories.
    EXPECT_EQ(p.exact->clipFlag & 0x3F, 0x9u);
}

TEST(Vu1FastHandlers, LoadsStoresAndIntegerOperationsWrapAndMatchTheInterpreter) {
    Pair2 p;
    // Each word holds its own index, so quadword n reads 4n to 4n + 3 and a loaded value tells
    // which address was used.
    for (uint32_t k = 0; k < sizeof(p.fastData) / 4; ++k) std::memcpy(p.fastData + 4 * k, &k, 4);
    VuCore& vu = *p.fast;
    auto record = [&](Vu1FastHandler handler) {
        Vu1FastOp op;
        op.handler = handler;
        return op;
    };
    Vu1FastOp lq = record(Vu1FastPath::lq);
    lq.dst = &vu.vf[5];
    lq.mask = 0xF;
    lq.index1 = 2;
    lq.imm = 1;
    vu.vi[2] = 0x3FF;  // + 1 wraps to address 0
    runFast(p.state, {lq});
    EXPECT_EQ(vu.vf[5].u[0], 0u);
    vu.vi[2] = 0xFFFFFFFF;  // -1: the last quadword
    lq.imm = 0;
    runFast(p.state, {lq});
    // Quadword 1023 ends with word 1023 * 4 + 3 = 4095.
    EXPECT_EQ(vu.vf[5].u[3], 4095u);

    Vu1FastOp sq = record(Vu1FastPath::sq);
    sq.src1 = &vu.vf[6];
    vu.vf[6] = vecBits(0xA, 0xB, 0xC, 0xD);
    // The highest mask bit is x, so 0b0101 stores y and w. Quadword 2 keeps its old words 8 and 10
    // in the other lanes.
    sq.mask = 0b0101;
    sq.index1 = 3;
    vu.vi[3] = 2;
    runFast(p.state, {sq});
    uint32_t words[4];
    std::memcpy(words, p.fastData + 32, 16);
    EXPECT_EQ(words[0], 8u);
    EXPECT_EQ(words[1], 0xBu);
    EXPECT_EQ(words[2], 10u);
    EXPECT_EQ(words[3], 0xDu);

    Vu1FastOp lqi = record(Vu1FastPath::lqi);  // ft = VF0: no load, the index still moves
    lqi.index1 = 4;
    vu.vi[4] = 7;
    runFast(p.state, {lqi});
    EXPECT_EQ(vu.vi[4], 8u);
    Vu1FastOp lqd = record(Vu1FastPath::lqd);
    lqd.dst = &vu.vf[7];
    lqd.mask = 0xF;
    lqd.index1 = 5;
    // The index is decremented before the load, so 0 becomes -1 and wraps to the last quadword,
    // whose x is 4092.
    vu.vi[5] = 0;
    runFast(p.state, {lqd});
    EXPECT_EQ(vu.vi[5], 0xFFFFFFFFu);
    EXPECT_EQ(vu.vf[7].u[0], 4092u);

    // Subtraction is an addition of a negative immediate; VI0 plus -1 gives all ones in the 32-bit
    // register.
    Vu1FastOp isubiu = record(Vu1FastPath::iaddImmediate);
    isubiu.index1 = 0;
    isubiu.index2 = 8;
    isubiu.imm = -1;
    // The sum is cut to 16 bits and sign-extended: 0x7FFF + 1 = 0x8000 is kept as 0xFFFF8000. The
    // destination is in aux.
    Vu1FastOp iadd = record(Vu1FastPath::iadd);
    iadd.index1 = 9;
    iadd.index2 = 10;
    iadd.aux = 11;
    vu.vi[9] = 0x7FFF;
    vu.vi[10] = 1;
    vu.macFlag = 0x1234;
    Vu1FastOp fmand = record(Vu1FastPath::fmand);
    fmand.index1 = 12;
    fmand.index2 = 13;
    vu.vi[12] = 0xFFFFFFFF;
    Vu1FastOp fcor = record(Vu1FastPath::fcor);
    // The OR with 24 set bits gives 0xFFFFFF whatever the clip flag holds, and that result puts 1
    // in VI1.
    fcor.imm = 0xFFFFFF;
    vu.clipFlag = 0x123456;
    runFast(p.state, {isubiu, iadd, fmand, fcor});
    EXPECT_EQ(vu.vi[8], 0xFFFFFFFFu);
    EXPECT_EQ(vu.vi[11], 0xFFFF8000u);
    EXPECT_EQ(vu.vi[13], 0x1234u);
    EXPECT_EQ(vu.vi[1], 1u);

    // Base 1 plus offset 3 is quadword 4, and aux 2 picks its z: word 4 * 4 + 2 = 18.
    Vu1FastOp ilw = record(Vu1FastPath::ilw);
    ilw.index1 = 14;
    ilw.index2 = 15;
    ilw.aux = 2;
    ilw.imm = 3;
    vu.vi[14] = 1;
    Vu1FastOp isw = record(Vu1FastPath::iswr);
    isw.index1 = 14;
    isw.index2 = 9;
    // The mask selects z, so of quadword 1 only word 6 changes and y still reads 5.
    isw.mask = 0b0010;
    runFast(p.state, {ilw, isw});
    EXPECT_EQ(vu.vi[15], 18u);
    std::memcpy(words, p.fastData + 16, 16);
    EXPECT_EQ(words[2], 0x7FFFu);
    EXPECT_EQ(words[1], 5u);
}

TEST(Vu1FastHandlers, TheDividerWaitsInThePendingQUntilItsCommit) {
    struct Case {
        const char* name;
        Vu1FastHandler handler;
        uint32_t word;
        // q is the expected pattern; 0 marks an inexact quotient for which the interpreter is the
        // only reference.
        uint32_t fs, ft, q;
    };
    const Case cases[] = {
        {"DIV 1 / 0", Vu1FastPath::div, div(1, 0, 2, 0), bits(1), 0, kMax},
        {"DIV -1 / 0", Vu1FastPath::div, div(1, 0, 2, 0), bits(-1), 0, 0xFF7FFFFF},
        {"DIV 0 / -0", Vu1FastPath::div, div(1, 0, 2, 0), 0, 0x80000000, 0xFF7FFFFF},
        {"DIV 7 / 3", Vu1FastPath::div, div(1, 0, 2, 0), bits(7), bits(3), 0},
        {"SQRT -4", Vu1FastPath::sqrt, sqrt(2, 0), 0, bits(-4), bits(2)},
        {"RSQRT -1 / 0", Vu1FastPath::rsqrt, rsqrt(1, 0, 2, 0), bits(-1), 0, 0xFF7FFFFF},
        {"RSQRT 3 / sqrt 7", Vu1FastPath::rsqrt, rsqrt(1, 0, 2, 0), bits(3), bits(7), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair2 p;
        p.setBoth([&](VuCore& vu) {
            vu.vf[1] = vecBits(c.fs, 0, 0, 0);
            vu.vf[2] = vecBits(c.ft, 0, 0, 0);
        });
        p.exactLower(c.word, 13);
        Vu1FastOp op{c.handler, nullptr, &p.fast->vf[1], &p.fast->vf[2]};
        runFast(p.state, {op});
        // Q still has its starting 1.0 here, because the handler puts its result aside until
        // commitQ.
        EXPECT_EQ(p.fast->q, VuCore::kOne);
        runFast(p.state, {Vu1FastOp{Vu1FastPath::commitQ}});
        EXPECT_EQ(p.fast->q, p.exact->q);
        if (c.q != 0) {
            EXPECT_EQ(p.fast->q, c.q);
        }
    }
}

// Registers are seeded so that lane order, sign extension and masking each leave a visible trace.
// MR32 turns (x, y, z, w) into (y, z, w, x), so the old x ends up in w.
TEST(Vu1FastHandlers, MovesAndXgkickOfAWholePacket) {
    Pair2 p;
    VuCore& vu = *p.fast;
    vu.vf[1] = vecBits(1, 2, 3, 0x12348765);
    vu.vi[2] = 0xFFFFFFF0;
    // XTOP delivers only the low ten bits, so 0x7FF is read as 0x3FF.
    vu.top = 0x7FF;
    Vu1FastOp mr32{Vu1FastPath::mr32, &vu.vf[3], &vu.vf[1]};
    mr32.mask = 0xF;
    Vu1FastOp mtir{Vu1FastPath::mtir, nullptr, &vu.vf[1]};
    // Lane w holds 0x12348765; its low half 0x8765 is sign-extended to 0xFFFF8765.
    mtir.aux = 3;
    mtir.index2 = 4;
    Vu1FastOp mfir{Vu1FastPath::mfir, &vu.vf[5]};
    mfir.index1 = 2;
    // Only x and w are written, so y keeps its 0.
    mfir.mask = 0b1001;
    Vu1FastOp xtop{Vu1FastPath::xtop};
    xtop.index2 = 6;
    runFast(p.state, {mr32, mtir, mfir, xtop});
    EXPECT_EQ(vu.vf[3].u[0], 2u);
    EXPECT_EQ(vu.vf[3].u[3], 1u);
    EXPECT_EQ(vu.vi[4], 0xFFFF8765u);
    EXPECT_EQ(vu.vf[5].u[0], 0xFFFFFFF0u);
    EXPECT_EQ(vu.vf[5].u[1], 0u);
    EXPECT_EQ(vu.vi[6], 0x3FFu);

    std::vector<std::vector<uint8_t>> captured;
    vu.packetCapture = &captured;
    // A GIF tag with NLOOP 3, EOP set and the IMAGE format (FLG 2): three quadwords follow the
    // tag, so the packet is 4 * 16 = 64 bytes.
    const uint64_t tag = 3 | (1ull << 15) | (2ull << 58);
    std::memcpy(p.fastData + 0x200, &tag, 8);
    // VI7 counts quadwords: 0x20 * 16 is byte 0x200, where the tag was written.
    vu.vi[7] = 0x20;
    Vu1FastOp kick{Vu1FastPath::xgkick};
    kick.index1 = 7;
    runFast(p.state, {kick});
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].size(), 64u);
    // The handler finishes a packet that is complete in memory at once and leaves no transfer
    // under way.
    EXPECT_EQ(vu.kickActive, 0);
}

}  // namespace
}  // namespace vektest
