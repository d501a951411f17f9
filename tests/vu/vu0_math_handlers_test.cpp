// The VU0 math handlers against scalar single-precision references: their
// edge cases, operand checks over the whole extent, v0 in all 128 bits and
// the unit matrix's report cap.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "runtime/guest_range.h"
#include "tests/support/runtime/guest_harness.h"
#include "vu/vu0_handlers.h"
#include "vu/vu0_math.h"

namespace {

using ps2_stubs::Vu0Matrix;
using ps2_stubs::Vu0Vector;

// Operands are copied into a host buffer that serves as RDRAM, their addresses go into the
// argument registers, and a handler is called directly on that buffer and context. Results are
// read back from memory, v0 or f0, often as bit patterns so that the sign of a zero counts.
// Registers and memory last through a whole test, so a later call may rely on arguments set for an
// earlier one. The unit matrix test uses a guest harness instead, because it passes a runtime and
// reads captured stderr.
uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

class Vu0Math : public testing::Test {
protected:
    // The operand slots lie 4 KB apart, so a 64-byte matrix or a run of vertices in one cannot
    // reach the next; operands overlap only where a test asks for it.
    static constexpr uint32_t kOut = 0x1000, kA = 0x2000, kB = 0x3000, kC = 0x4000, kD = 0x5000;

    // The buffer has the full RDRAM size, so an address such as kRdramSize - 16 is backed by real
    // bytes and the last quadword can be tested.
    Vu0Math() : ram(guest_range::kRdramSize, 0) {
        ctx = R5900Context::fresh();
        // v0 starts dirty in all 128 bits so that every handler must write it whole.
        for (uint32_t& w : ctx.gpr[kRegV0].u32) w = 0xDEADBEEF;
    }
    // There is no bounds check here: address + sizeof(T) must stay within ram, and T must be
    // trivially copyable.
    template <typename T>
    void put(uint32_t address, const T& value) {
        std::memcpy(ram.data() + address, &value, sizeof(T));
    }
    // Copying with memcpy also allows addresses that are not 16-byte aligned, such as kA - 8.
    template <typename T>
    T get(uint32_t address) {
        T value;
        std::memcpy(&value, ram.data() + address, sizeof(T));
        return value;
    }
    // Fills a0 to a3 and then t0, so more than five values would run past kRegs. The values are
    // zero-extended to 64 bits, and registers not reached keep what an earlier call left in them.
    void args(std::initializer_list<uint32_t> values) {
        static constexpr int kRegs[5] = {kRegA0, kRegA1, kRegA2, kRegA3, kRegT0};
        int n = 0;
        for (uint32_t v : values) ctx.gpr[kRegs[n++]].u64[0] = v;
    }
    // Starts at f12, the first float argument register, and stores raw patterns; eight values
    // reach f19.
    void floats(std::initializer_list<float> values) {
        int n = 12;
        for (float f : values) ctx.fpr[n++] = bits(f);
    }
    // The runtime pointer is null, so only handlers that can do without one may be tested through
    // this.
    void call(GuestFunction handler) { handler(ram.data(), &ctx, nullptr); }
    // The high half must be zero even when the low half is a sign-extended negative. The dirty
    // pattern from the constructor covers only the first call of a test; later calls see what the
    // previous one left.
    void expectV0(uint64_t low) {
        EXPECT_EQ(ctx.gpr[kRegV0].u64[0], low);
        EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);
    }
    // Comparing patterns tells -0 from +0 and lets a NaN lane match itself, which a float
    // comparison would not.
    void expectVector(uint32_t address, const Vu0Vector& want) {
        const Vu0Vector got = get<Vu0Vector>(address);
        for (int l = 0; l < 4; ++l) EXPECT_EQ(bits(got.v[l]), bits(want.v[l])) << "lane " << l;
    }

    std::vector<uint8_t> ram;
    R5900Context ctx;
};

TEST_F(Vu0Math, NormalizeScalesAllFourLanesAndZeroesShortVectors) {
    put(kA, Vu0Vector{{3, 0, 0, 4}});
    args({kOut, kA});
    call(&ps2_stubs::sceVu0Normalize);
    // The length is sqrt(9 + 16) = 5 only if w is counted; x, y and z alone would give 3. The
    // lanes are multiplied by the reciprocal because 3 * (1 / 5) may round differently from 3 / 5.
    const float inv = 1.0f / 5.0f;
    expectVector(kOut, {{3 * inv, 0 * inv, 0 * inv, 4 * inv}});
    expectV0(0);

    // A length of 1e-7 counts as zero, so the output is four +0 lanes and not (1, 0, 0, 0).
    put(kA, Vu0Vector{{1e-7f, 0, 0, 0}});
    call(&ps2_stubs::sceVu0Normalize);
    expectVector(kOut, {{0, 0, 0, 0}});
}

TEST_F(Vu0Math, InnerProductCountsWAndSignExtendsItsPattern) {
    // The sum is 1 + 4 + 9 + 16 = 30; without w it would be 14.
    put(kA, Vu0Vector{{1, 2, 3, 4}});
    args({kA, kA});
    call(&ps2_stubs::sceVu0InnerProduct);
    EXPECT_EQ(ctx.fpr[0], 0x41F00000u);  // 30.0
    expectV0(0x41F00000u);

    // The product is -1.0, pattern 0xBF800000. Its bit 31 is set, so the upper word of v0's low
    // half becomes 0xFFFFFFFF.
    put(kB, Vu0Vector{{-1, 0, 0, 0}});
    args({kA, kB});
    call(&ps2_stubs::sceVu0InnerProduct);
    EXPECT_EQ(ctx.fpr[0], bits(-1.0f));
    expectV0(0xFFFFFFFF00000000ull | bits(-1.0f));

    // A vector past the end of RDRAM cannot be read: f0 = 0.0.
    args({kA, guest_range::kRdramSize - 8});
    call(&ps2_stubs::sceVu0InnerProduct);
    EXPECT_EQ(ctx.fpr[0], 0u);
    expectV0(0);
}

// A divisor of 0 gives a factor of 0 instead of infinity, and the lanes are still multiplied by
// it. That is why -2 becomes -0 and infinity becomes NaN.
TEST_F(Vu0Math, DivVectorByZeroUsesAZeroReciprocal) {
    const float inf = std::numeric_limits<float>::infinity();
    put(kA, Vu0Vector{{1, -2, inf, 8}});
    args({kOut, kA});
    floats({0.0f});
    call(&ps2_stubs::sceVu0DivVector);
    const Vu0Vector got = get<Vu0Vector>(kOut);
    EXPECT_EQ(bits(got.v[0]), 0u);
    EXPECT_EQ(bits(got.v[1]), bits(-0.0f));
    EXPECT_TRUE(std::isnan(got.v[2]));  // inf * 0
    EXPECT_EQ(bits(got.v[3]), 0u);

    floats({4.0f});
    // The 9s show where w comes from: the result has 8 there, so the XYZ form copies the input's w
    // rather than leaving the output's.
    put(kOut, Vu0Vector{{9, 9, 9, 9}});
    call(&ps2_stubs::sceVu0DivVectorXYZ);
    const float r = 1.0f / 4.0f;
    expectVector(kOut, {{1 * r, -2 * r, inf, 8}});
}

TEST_F(Vu0Math, ConversionsTruncateAndGiveTheIntegerIndefinite) {
    put(kA, Vu0Vector{{1.9f, -1.9f, 3e9f, std::numeric_limits<float>::quiet_NaN()}});
    args({kOut, kA});
    call(&ps2_stubs::sceVu0FTOI0Vector);
    const int32_t want[4] = {1, -1, INT32_MIN, INT32_MIN};
    for (int l = 0; l < 4; ++l) EXPECT_EQ(get<int32_t>(kOut + 4 * l), want[l]);
    // The scale of 16 is applied before truncation: 0.03 * 16 = 0.48 gives 0, and -0.5 * 16 gives
    // -8.
    put(kA, Vu0Vector{{0.03f, -3e9f, 1.0f, -0.5f}});
    call(&ps2_stubs::sceVu0FTOI4Vector);
    const int32_t want4[4] = {0, INT32_MIN, 16, -8};
    for (int l = 0; l < 4; ++l) EXPECT_EQ(get<int32_t>(kOut + 4 * l), want4[l]);

    // Each conversion below is checked on one lane: 4096 / 4096 = 1, -8 / 16 = -0.5, and 2^24 + 1,
    // which lies halfway between two floats.
    const int32_t in[4] = {4096, -8, 16777217, 0};
    put(kA, in);
    call(&ps2_stubs::sceVu0ITOF12Vector);
    EXPECT_EQ(get<float>(kOut), 1.0f);
    call(&ps2_stubs::sceVu0ITOF4Vector);
    EXPECT_EQ(get<float>(kOut + 4), -0.5f);
    call(&ps2_stubs::sceVu0ITOF0Vector);
    EXPECT_EQ(get<float>(kOut + 8), 16777216.0f);  // ties to even
}

TEST_F(Vu0Math, ScaleAndClampFollowTheirFallbacks) {
    put(kA, Vu0Vector{{1, 2, 3, 4}});
    // With f12 at zero the scale is taken from a2. 0x3F800000 is read as the float pattern of 1.0,
    // while 0x80000000, which would be -0 as a pattern, is read as the unsigned integer 2^31.
    args({kOut, kA, 0x3F800000});
    floats({0.0f});
    call(&ps2_stubs::sceVu0ScaleVector);
    expectVector(kOut, {{1, 2, 3, 4}});
    args({kOut, kA, 0x80000000});
    call(&ps2_stubs::sceVu0ScaleVector);
    expectVector(kOut, {{2147483648.0f, 4294967296.0f, 6442450944.0f, 8589934592.0f}});
    call(&ps2_stubs::sceVu0ScaleVectorXYZ);  // no fallback: scale 0, w kept
    expectVector(kOut, {{0, 0, 0, 4}});

    const float nan = std::numeric_limits<float>::quiet_NaN();
    put(kA, Vu0Vector{{-5, 0.5f, 5, nan}});
    floats({2.0f, 1.0f});  // lo > hi
    call(&ps2_stubs::sceVu0ClampVector);
    const Vu0Vector got = get<Vu0Vector>(kOut);
    // The upper bound is applied last: -5 is raised to 2 and then lowered to 1. The other order
    // would give 2.
    for (int l = 0; l < 3; ++l) EXPECT_EQ(got.v[l], 1.0f);
    EXPECT_TRUE(std::isnan(got.v[3]));
}

TEST_F(Vu0Math, ClipScreenIsStrictAtTheEdges) {
    struct Case {
        Vu0Vector v;
        // Expected v0: 1 for x too high, 2 for x too low, 4 for y too high, 8 for y too low. z and
        // w set no bit, and neither does a NaN, since both comparisons fail on it.
        uint64_t bits;
    };
    const Case cases[] = {
        {{{4096, -4097, 0, 0}}, 8},
        {{{4097, 0, 0, 0}}, 1},
        {{{-4096.5f, 4096.5f, 1e9f, 1e9f}}, 2 | 4},
        {{{std::numeric_limits<float>::quiet_NaN(), 0, 0, 0}}, 0},
    };
    for (const Case& c : cases) {
        put(kA, c.v);
        args({kA});
        call(&ps2_stubs::sceVu0ClipScreen);
        expectV0(c.bits);
    }
    // ClipScreen3: the OR of three, a vector past the end of RDRAM adds nothing.
    put(kA, Vu0Vector{{4097, 0, 0, 0}});
    put(kB, Vu0Vector{{0, -4097, 0, 0}});
    args({kA, kB, guest_range::kRdramSize - 4});
    call(&ps2_stubs::sceVu0ClipScreen3);
    expectV0(1 | 8);
}

TEST_F(Vu0Math, ClipAllNeedsEveryVertexOutside) {
    const Vu0Matrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    put(kA, Vu0Vector{{-1, -1, 0, 0}});
    put(kB, Vu0Vector{{1, 1, 0, 0}});
    // With the identity in place the transformed vertices equal the inputs, so they can be held
    // against the box from -1 to 1 by eye.
    put(kC, identity);
    put(kD, Vu0Vector{{2, 0, 0, 1}});       // right of the box
    put(kD + 16, Vu0Vector{{0, -3, 0, 1}});  // below it
    put(kD + 32, Vu0Vector{{1, 1, 0, 1}});   // on a face: inside
    // With a count of 0 no vertex is found inside, so the answer is 1.
    args({kA, kB, kC, kD, 0});
    call(&ps2_stubs::sceVu0ClipAll);
    expectV0(1);
    // The two vertices lie beyond different faces and the result is still 1: they need not share a
    // face.
    args({kA, kB, kC, kD, 2});
    call(&ps2_stubs::sceVu0ClipAll);
    expectV0(1);
    args({kA, kB, kC, kD, 3});
    call(&ps2_stubs::sceVu0ClipAll);
    expectV0(0);
    // A refused corner gives 0, a refused vertex 1.
    args({guest_range::kRdramSize - 4, kB, kC, kD, 3});
    call(&ps2_stubs::sceVu0ClipAll);
    expectV0(0);
    args({kA, kB, kC, guest_range::kRdramSize - 4, 3});
    call(&ps2_stubs::sceVu0ClipAll);
    expectV0(1);
}

// Row r of the result is the sum of b's rows weighted by row r of a. Keep the order of the
// additions and the +0 start: the caller compares all 64 bytes, so a different rounding or a -0
// would show.
Vu0Matrix referenceProduct(const Vu0Matrix& a, const Vu0Matrix& b) {
    Vu0Matrix out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out.m[r][c] = (((0.0f + b.m[0][c] * a.m[r][0]) + b.m[1][c] * a.m[r][1]) + b.m[2][c] * a.m[r][2]) +
                          b.m[3][c] * a.m[r][3];
        }
    }
    return out;
}

TEST_F(Vu0Math, MulMatrixGivesTheSameProductWhenTheOutputAliasesAnInput) {
    Vu0Matrix a, b;
    for (int i = 0; i < 16; ++i) {
        a.m[i / 4][i % 4] = 0.1f * float(i + 1) - 0.7f;
        b.m[i / 4][i % 4] = 1.0f / float(i + 3);
    }
    a.m[0][0] = -0.0f;  // row 0 of a is (-0, ...): with a zero column of b, -0 terms sum to +0
    a.m[0][1] = a.m[0][2] = a.m[0][3] = 0.0f;
    // Column 2 of b becomes (1, 0, 0, 0), so the product's column 2 is a's first column, and its
    // row 0 adds -0 to positive zeros.
    for (int r = 0; r < 4; ++r) b.m[r][2] = r == 0 ? 1.0f : 0.0f;
    const Vu0Matrix want = referenceProduct(a, b);
    const uint32_t outs[3] = {kOut, kA, kB};
    for (uint32_t out : outs) {
        // The inputs are written again on each pass because a pass with out at kA or kB overwrites
        // one of them.
        put(kA, a);
        put(kB, b);
        args({out, kA, kB});
        call(&ps2_stubs::sceVu0MulMatrix);
        const Vu0Matrix got = get<Vu0Matrix>(out);
        EXPECT_EQ(std::memcmp(&got, &want, 64), 0) << "out at 0x" << std::hex << out;
        EXPECT_EQ(bits(got.m[0][2]), 0u);  // -0 * 1 summed from +0 is +0
    }
}

TEST_F(Vu0Math, RotTransPersWithAZeroWWritesZeros) {
    Vu0Matrix m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}}};  // T.w = 0
    put(kA, m);
    put(kB, Vu0Vector{{3, 4, 5, 1}});
    args({kOut, kA, kB, 1});
    call(&ps2_stubs::sceVu0RotTransPers);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(get<int32_t>(kOut + 4 * l), 0);

    m.m[3][3] = 2.0f;  // T = (3, 4, 5, 2)
    put(kA, m);
    args({kOut, kA, kB, 0});
    call(&ps2_stubs::sceVu0RotTransPers);
    const float q = 1.0f / 2.0f;
    // T.w = 2 gives q = 0.5: x is 1.5 * 16 = 24, y is 2 * 16 = 32, z is 2.5 cut to 2 without the
    // factor 16, and w is 2.
    const int32_t want[4] = {int32_t((3 * q) * 16), int32_t((4 * q) * 16), int32_t(5 * q), 2};
    for (int l = 0; l < 4; ++l) EXPECT_EQ(get<int32_t>(kOut + 4 * l), want[l]);

    // N vertices: a refused output skips that vertex, a refused input ends the loop.
    put(kC, Vu0Vector{{3, 4, 5, 1}});
    put(kC + 16, Vu0Vector{{6, 8, 10, 1}});
    // The first output fills the last 16 bytes of RDRAM and the second would start past its end.
    args({guest_range::kRdramSize - 16, kA, kC, 2, 1});
    call(&ps2_stubs::sceVu0RotTransPersN);
    EXPECT_EQ(get<int32_t>(guest_range::kRdramSize - 16), int32_t((3 * q) * 16));
    // The first vertex read is whatever the previous call wrote to the last quadword, so only v0
    // is checked.
    args({kOut, kA, guest_range::kRdramSize - 16, 3, 1});
    call(&ps2_stubs::sceVu0RotTransPersN);
    expectV0(0);
}

TEST_F(Vu0Math, MatrixBuildersMatchTheirFormulas) {
    // InversMatrix copies the w of row 3.
    Vu0Matrix m{{{0, 1, 0, 7}, {-1, 0, 0, 7}, {0, 0, 1, 7}, {2, 3, 4, 2}}};
    put(kA, m);
    args({kOut, kA});
    call(&ps2_stubs::sceVu0InversMatrix);
    Vu0Matrix got = get<Vu0Matrix>(kOut);
    EXPECT_EQ(got.m[3][3], 2.0f);
    EXPECT_EQ(got.m[0][3], 0.0f);
    // The translation is minus the dot product of row 3 with the input's row 0, here -3.
    EXPECT_EQ(got.m[3][0], -((2 * 0.0f + 3 * 1.0f) + 4 * 0.0f));
    // The rotation part is transposed: this is the input's m[1][0], while a plain copy would give
    // 1.
    EXPECT_EQ(got.m[0][1], -1.0f);

    // ViewScreenMatrix with near equal to far: A = B = 0.
    const float farZ = 100.0f;
    // The first eight floats travel in f12 to f19; the ninth, far, is read from the stack at sp.
    put(0x8000, farZ);
    ctx.gpr[kRegSp].u64[0] = 0x8000;
    args({kOut});
    floats({512, 1, 2, 2048, 2048, 1, 65535, 100});
    call(&ps2_stubs::sceVu0ViewScreenMatrix);
    got = get<Vu0Matrix>(kOut);
    EXPECT_EQ(got.m[0][0], 512.0f);
    EXPECT_EQ(got.m[1][1], 1024.0f);
    EXPECT_EQ(got.m[2][0], 2048.0f);
    EXPECT_EQ(got.m[2][2], 0.0f);  // B
    EXPECT_EQ(got.m[3][2], 0.0f);  // A

    // CameraMatrix with up parallel to z: the first two columns are zero.
    put(kA, Vu0Vector{{1, 2, 3, 1}});
    put(kB, Vu0Vector{{0, 0, 1, 0}});
    put(kC, Vu0Vector{{0, 0, 2, 0}});
    args({kOut, kA, kB, kC});
    call(&ps2_stubs::sceVu0CameraMatrix);
    got = get<Vu0Matrix>(kOut);
    // These compare by value, so a -0 from a negated dot product in row 3 passes as 0.
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(got.m[r][0], 0.0f);
        EXPECT_EQ(got.m[r][1], 0.0f);
    }
    EXPECT_EQ(got.m[3][2], -3.0f);
    EXPECT_EQ(got.m[3][3], 1.0f);

    // ecossin fills all 16 bytes.
    put(kOut, Vu0Vector{{9, 9, 9, 9}});
    floats({0.5f});
    // a0 still holds kOut from the CameraMatrix call.
    call(&ps2_stubs::sceVu0ecossin);
    expectVector(kOut, {{cosf(0.5f), sinf(0.5f), 0, 0}});
}

TEST_F(Vu0Math, CopyVectorXyzKeepsWAndWritesZFirst) {
    put(kA, Vu0Vector{{1, 2, 3, 4}});
    put(kOut, Vu0Vector{{9, 9, 9, 9}});
    args({kOut, kA});
    call(&ps2_stubs::sceVu0CopyVectorXYZ);
    expectVector(kOut, {{1, 2, 3, 9}});
    // out = in - 8: z lands on in.x before x and y are read.
    put(kA, Vu0Vector{{1, 2, 3, 4}});
    args({kA - 8, kA});
    call(&ps2_stubs::sceVu0CopyVectorXYZ);
    // out.z at kA holds 3, so x is read back as 3 and y as 2. out.w lies on in.y and keeps its 2.
    expectVector(kA - 8, {{3, 2, 3, 2}});
}

TEST_F(Vu0Math, RefusedOperandsWriteNothingAndClearV0) {
    // The scratchpad while no scratchpad block is published, and a vector running past 32 MB.
    if (guest_range::publishedScratchpad() != nullptr) GTEST_SKIP() << "a scratchpad is published";
    const uint32_t refused[] = {0x70000000, guest_range::kRdramSize - 12};
    for (uint32_t address : refused) {
        put(kOut, Vu0Vector{{9, 9, 9, 9}});
        put(kA, Vu0Vector{{1, 2, 3, 4}});
        // Only the second input is bad; the valid output must still keep its 9s.
        args({kOut, kA, address});
        call(&ps2_stubs::sceVu0AddVector);
        expectVector(kOut, {{9, 9, 9, 9}});
        expectV0(0);
    }
    // The high half is dirtied again because the calls above have cleared it.
    ctx.gpr[kRegV0].u64[1] = 5;
    ps2_stubs::sceVu0AddVector(nullptr, &ctx, nullptr);
    expectV0(0);
}

TEST(Vu0UnitMatrix, WritesBelowTheTopOfAddressSpaceAndCapsItsReports) {
    vektest::GuestHarness guest;
    R5900Context& ctx = guest.ctx();
    uint8_t* rdram = guest.rdram();
    ctx.gpr[kRegA0].u64[0] = 0x100;
    ps2_stubs::sceVu0UnitMatrix(rdram, &ctx, &guest.runtime());
    EXPECT_EQ(guest.read32(0x100), 0x3F800000u);
    EXPECT_EQ(guest.read32(0x104), 0u);
    EXPECT_EQ(guest.read32(0x13C), 0x3F800000u);

    // The counter is global, so reports made earlier in the process would otherwise use up part of
    // the cap.
    ps2_stubs::unitMatrixReportCount = 0;
    testing::internal::CaptureStderr();
    for (int n = 0; n < 10; ++n) {
        // Only the first 16 of the matrix's 64 bytes fit below 2^32; the rest would wrap round to
        // address 0.
        ctx.gpr[kRegA0].u64[0] = 0xFFFFFFF0;
        ps2_stubs::sceVu0UnitMatrix(rdram, &ctx, &guest.runtime());
        EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0u);
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    std::string want;
    for (int n = 0; n < 8; ++n) want += "sceVu0UnitMatrix: failed to write matrix at 0xfffffff0\n";
    EXPECT_EQ(printed, want);
    // Ten calls fail but the counter stops at 8, in step with the printed lines.
    EXPECT_EQ(ps2_stubs::unitMatrixReportCount, 8);
}

}  // namespace
