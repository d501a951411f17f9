/*
 * Compares the guest math handlers with the host's C library, mostly by bit pattern. The handlers
 * take floats in f12 to f14 and integers from a0 on, and leave results in f0, v0 and v1 or in
 * guest memory, so the tests load registers, call, and read the raw words. The integer cases are
 * mostly worked out by hand.
 */
#include "stubs/guest_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tests/stubs/stub_test_support.h"

namespace {

using vektest::StubTest;

// Comparing bits tells -0.0 from 0.0 and lets equal NaNs match, neither of which == on floats
// does.
uint32_t bits(float value) {
    uint32_t b;
    std::memcpy(&b, &value, sizeof(b));
    return b;
}

class GuestMathTest : public StubTest {
protected:
    void setF(int index, float value) { ctx().fpr[index] = bits(value); }
    uint32_t f0() { return ctx().fpr[0]; }
};

TEST_F(GuestMathTest, SinglePrecisionResultsMatchTheHostBitForBit) {
    const float inputs[] = {0.0f, -0.0f, 0.5f, 1.0f, -2.75f, 3.14159265f, 100.0f, 1e-30f, 12345.678f, -1e10f,
                            std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    const struct {
        const char* name;
        GuestFunction handler;
        float (*host)(float);
    } unary[] = {
        {"sqrt", ps2_stubs::sqrt, ::sqrtf}, {"sin", ps2_stubs::sin, ::sinf},       {"cos", ps2_stubs::cos, ::cosf},
        {"tan", ps2_stubs::tan, ::tanf},    {"exp", ps2_stubs::exp, ::expf},       {"log", ps2_stubs::log, ::logf},
        {"log10", ps2_stubs::log10, ::log10f}, {"ceil", ps2_stubs::ceil, ::ceilf}, {"floor", ps2_stubs::floor, ::floorf},
    };
    for (const auto& fn : unary) {
        for (float x : inputs) {
            setF(12, x);
            fn.handler(rdram(), &ctx(), &guest.runtime());
            EXPECT_EQ(f0(), bits(fn.host(x))) << fn.name << "(" << x << ")";
        }
    }
    for (float y : inputs) {
        for (float x : {1.0f, -3.0f, 0.0f, 2.5f}) {
            setF(12, y);
            setF(14, x);
            call(ps2_stubs::atan2);
            EXPECT_EQ(f0(), bits(::atan2f(y, x))) << "atan2(" << y << ", " << x << ")";
            // pow reuses f12 and f14 as loaded above, so atan2 must leave them alone.
            call(ps2_stubs::pow);
            EXPECT_EQ(f0(), bits(::powf(y, x))) << "pow(" << y << ", " << x << ")";
        }
    }
    setF(12, -4.0f);
    call(ps2_stubs::sqrt);
    EXPECT_TRUE(std::isnan(std::bit_cast<float>(f0())));
}

TEST_F(GuestMathTest, FabsClearsOnlyTheSignBit) {
    for (uint32_t pattern : {0xBF800000u, 0xFFC00001u, 0x80000000u, 0x3F800000u}) {
        // 0xBF800000 (-1.0) becomes 0x3F800000, and the NaN 0xFFC00001 becomes 0x7FC00001 with its
        // payload intact.
        ctx().fpr[12] = pattern;
        call(ps2_stubs::fabs);
        EXPECT_EQ(f0(), pattern & 0x7FFFFFFFu);
    }
}

TEST_F(GuestMathTest, AtanTakesA0WhenF12IsZero) {
    setF(12, 0.0f);
    call(ps2_stubs::atan, 0x3F800000);
    EXPECT_EQ(f0(), bits(::atanf(1.0f)));
    EXPECT_NEAR(std::bit_cast<float>(f0()), 0.7853982f, 1e-7f);
    EXPECT_EQ(ctx().gpr[kRegV0].u64[0], static_cast<uint64_t>(bits(::atanf(1.0f))));
    // Negative zero counts as zero too, so a0 is used; a test on the raw bits would miss it.
    setF(12, -0.0f);
    call(ps2_stubs::atan, bits(-2.0f));
    EXPECT_EQ(f0(), bits(::atanf(-2.0f)));
    EXPECT_EQ(ctx().gpr[kRegV0].s64[0], static_cast<int32_t>(bits(::atanf(-2.0f))));  // sign-extended
    setF(12, 0.5f);
    call(ps2_stubs::atan, 0x3F800000);
    EXPECT_EQ(f0(), bits(::atanf(0.5f)));
}

TEST_F(GuestMathTest, KernelSinCosAddTheTail) {
    setF(12, 0.5f);
    setF(13, 0.25f);
    // For the sine, a0 decides whether the tail in f13 is added; the cosine below adds it without
    // being given that argument.
    call(ps2_stubs::__kernel_sinf, 1);
    EXPECT_EQ(f0(), bits(::sinf(0.5f + 0.25f)));
    call(ps2_stubs::__kernel_sinf, 0);
    EXPECT_EQ(f0(), bits(::sinf(0.5f)));
    call(ps2_stubs::__kernel_cosf);
    EXPECT_EQ(f0(), bits(::cosf(0.5f + 0.25f)));
}

TEST_F(GuestMathTest, RemPio2fReducesBySinglePrecisionSteps) {
    // 2.0 is about 1.27 quarter turns, which rounds to 1, so the remainder is about 0.429. The
    // second word is filled with ones first to show that a zero is really stored there.
    setF(12, 2.0f);
    guest.write32(0x1004, 0xFFFFFFFF);
    call(ps2_stubs::__ieee754_rem_pio2f, 0x80001000);
    EXPECT_EQ(v0(), 1);
    const float minusPiOverTwo = std::bit_cast<float>(0xBFC90FDBu);
    EXPECT_EQ(guest.read32(0x1000), bits(2.0f + 1.0f * minusPiOverTwo));
    EXPECT_EQ(guest.read32(0x1004), 0u);

    // Ties go to even: 2.5 quarter turns round to 2.
    const float x = 2.5f / std::bit_cast<float>(0x3F22F983u);
    setF(12, x);
    call(ps2_stubs::__ieee754_rem_pio2f, 0x1000);
    EXPECT_EQ(v0(), static_cast<int64_t>(std::nearbyint(x * std::bit_cast<float>(0x3F22F983u))));

    // Each word decodes by itself: past the scratchpad the second lands at RDRAM 0;
    // a word straddling the scratchpad's end is skipped.
    guest.write32(0, 0xFFFFFFFF);
    setF(12, 2.0f);
    call(ps2_stubs::__ieee754_rem_pio2f, 0x70003FFC);
    uint32_t stored;
    std::memcpy(&stored, host(0x70003FFC), 4);
    EXPECT_EQ(stored, bits(2.0f + minusPiOverTwo));
    EXPECT_EQ(guest.read32(0), 0u);
    put(0x70003FF8, "\x11\x11\x11\x11\x11\x11\x11\x11", 8);
    // The first word ends at 0x70003FFD and fits; the second would run from 0x70003FFE over the
    // end, so its two bytes keep the 0x11 put there.
    call(ps2_stubs::__ieee754_rem_pio2f, 0x70003FFA);
    EXPECT_EQ(get(0x70003FFE, 2), "\x11\x11");
}

TEST_F(GuestMathTest, IntegerHandlers) {
    // The lowest int has no positive counterpart, so the answer is held at the largest one.
    call(ps2_stubs::abs, 0x80000000);
    EXPECT_EQ(v0u(), 0x7FFFFFFFu);
    call(ps2_stubs::abs, static_cast<uint32_t>(-12));
    EXPECT_EQ(v0u(), 12u);

    // v1 carries the upper 32 bits of the quotient, zero-extended: -3 gives 0xFFFFFFFF, and
    // 0x123456789A / 3 = 0x611722833 gives 6. Dividing by zero answers 0 in both registers, and
    // the lowest value over -1 wraps back to itself.
    const struct {
        int64_t a, b;
        uint64_t v0, v1;
    } divisions[] = {
        {7, -2, static_cast<uint64_t>(-3), 0xFFFFFFFFu},
        {1, 0, 0, 0},
        {std::numeric_limits<int64_t>::min(), -1, 0x8000000000000000ull, 0x80000000u},
        {0x123456789ALL, 3, 0x123456789ALL / 3, 0x6u},
    };
    for (const auto& d : divisions) {
        ctx().gpr[kRegA0].s64[0] = d.a;
        ctx().gpr[kRegA1].s64[0] = d.b;
        // Junk in the upper halves shows that the handler clears them.
        ctx().gpr[kRegV0].u64[1] = ctx().gpr[kRegV1].u64[1] = 0xABCD;
        ps2_stubs::__divdi3(rdram(), &ctx(), &guest.runtime());
        EXPECT_EQ(ctx().gpr[kRegV0].u64[0], d.v0) << d.a << "/" << d.b;
        EXPECT_EQ(ctx().gpr[kRegV1].u64[0], d.v1) << d.a << "/" << d.b;
        EXPECT_EQ(ctx().gpr[kRegV0].u64[1], 0u);
        EXPECT_EQ(ctx().gpr[kRegV1].u64[1], 0u);
    }

    ctx().gpr[kRegV0].u64[1] = 0xABCD;
    call(ps2_stubs::srand, 1234);
    EXPECT_EQ(ctx().gpr[kRegV0].u64[0], 0u);
    EXPECT_EQ(ctx().gpr[kRegV0].u64[1], 0u);
    std::srand(1234);
    const int expected = std::rand() & 0x7FFF;
    // Seeds again because the host draw above moved the generator on; the guest's first number
    // must be the host's, cut to 15 bits.
    call(ps2_stubs::srand, 1234);
    call(ps2_stubs::rand);
    EXPECT_EQ(v0(), expected);
    for (int i = 0; i < 1000; ++i) {
        call(ps2_stubs::rand);
        ASSERT_GE(v0(), 0);
        ASSERT_LE(v0(), 32767);
    }
}

}  // namespace
