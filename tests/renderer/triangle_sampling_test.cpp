// A textured triangle pixel's texel coordinates and bilinear axes over their
// edge values.

#include <gtest/gtest.h>

#include <limits>

#include "renderer/sprite_sampling.h"
#include "renderer/triangle_sampling.h"

namespace {

using namespace gs_detail;

TEST(GSTriangleSampling, CoordinatesInBothForms) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        uint8_t fst;
        float s, t, q;
        float u, v;
    };
    const Case cases[] = {
        {0, 0.25f, 0.5f, 0.0f, 16.0f, 64.0f},   // Q 0: S and T undivided
        {0, 0.25f, 0.5f, nan, 16.0f, 64.0f},    // NaN fails the comparison
        {0, 0.25f, 0.5f, 1e-8f, 16.0f, 64.0f},  // not strictly above
        {0, 0.25f, 0.5f, 2e-8f, (0.25f * (1.0f / 2e-8f)) * 64.0f, (0.5f * (1.0f / 2e-8f)) * 128.0f},
        {0, 0.25f, 0.5f, -2e-8f, (0.25f * (1.0f / -2e-8f)) * 64.0f, (0.5f * (1.0f / -2e-8f)) * 128.0f},
        {0, 0.25f, 0.5f, 0.5f, 32.0f, 128.0f},
        {1, 24.9f, 40.0f, 0.0f, 1.5f, 2.5f},         // truncated to 1/16 texel
        {1, -24.0f, -1.0f, 0.0f, 4094.5f, 4095.9375f},  // UV -1.5: the low 16 bits of -24
        {1, nan, 3e9f, 0.0f, 0.0f, 0.0f},            // INT32_MIN keeps no low bits
    };
    for (const Case& c : cases) {
        const TriangleTexCoords r = triangleTexCoords(c.fst, c.s, c.t, c.q, 64, 128);
        EXPECT_EQ(r.u, c.u) << int(c.fst) << " " << c.s << " q " << c.q;
        EXPECT_EQ(r.v, c.v) << int(c.fst) << " " << c.t << " q " << c.q;
    }
}

TEST(GSTriangleSampling, OutOfRangeConversionsAndBilinearAxes) {
    EXPECT_EQ(truncOrMin(-0.3f), 0);
    EXPECT_EQ(truncOrMin(-1.7f), -1);
    EXPECT_EQ(truncOrMin(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
    EXPECT_EQ(truncOrMin(3e9f), INT32_MIN);
    EXPECT_EQ(truncOrMin(-3e9f), INT32_MIN);
    EXPECT_EQ(truncOrMin(-2147483648.0f), INT32_MIN);

    TriangleAxis a = triangleBilinearAxis(0.2f);  // floor(-0.3) = -1, trunc(0.7 x 256)
    EXPECT_EQ(a.first, -1);
    EXPECT_EQ(a.weight, 179);
    EXPECT_TRUE(a.weighted);
    a = triangleBilinearAxis(16.5f);  // a texel centre
    EXPECT_EQ(a.first, 16);
    EXPECT_EQ(a.weight, 0);
    EXPECT_FALSE(a.weighted);
    a = triangleBilinearAxis(float(16 * 3 + 12) * 0.0625f);  // UV: multiples of 16
    EXPECT_EQ(a.weight, 64);
    a = triangleBilinearAxis(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(a.first, INT32_MIN);
    EXPECT_EQ(a.weight, 0);
    EXPECT_TRUE(a.weighted);
    a = triangleBilinearAxis(1e20f);
    EXPECT_EQ(a.first, INT32_MIN);
    EXPECT_TRUE(a.weighted);
}

// The wrap of the out-of-range index INT32_MIN and the region modes' own
// examples, and the rounded blend of two opaque colours.
TEST(GSTriangleSampling, WrapEdgesAndBlendExamples) {
    struct Case {
        int64_t i;
        uint32_t mode;
        int32_t minC, maxC;
        int32_t expected;
    };
    const Case cases[] = {
        {INT32_MIN, 0, 10, 20, 0},   {INT32_MIN, 1, 10, 20, 0},    {INT32_MIN, 2, 10, 20, 10},
        {INT32_MIN, 2, 20, 10, 10},  {INT32_MIN, 3, 10, 20, 20},   {int64_t(INT32_MIN) + 1, 0, 0, 0, 1},
        {0x47, 3, 0x0F, 0x30, 0x37}, {-1, 3, 0x0F, 0x30, 0x3F},    {7, 2, 10, 5, 5},
        {-1, 0, 0, 0, 255},          {255, 1, 0, 0, 255},           {300, 1, 0, 0, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrapTexCoord(c.i, c.mode, 256, c.minC, c.maxC), c.expected) << c.i << " mode " << c.mode;
    }
    // A texture one texel wide: column 0 for every index under REPEAT and CLAMP.
    for (const int64_t i : {int64_t(-5), int64_t(0), int64_t(9)}) {
        EXPECT_EQ(wrapTexCoord(i, 0, 1, 0, 0), 0);
        EXPECT_EQ(wrapTexCoord(i, 1, 1, 0, 0), 0);
    }
    // Opaque red and opaque blue at fu = 64: R 191, B 64, each step rounding down after adding 128.
    EXPECT_EQ(blendBilinear(0xFF0000FFu, 0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u, 64, 0), 0xFF4000BFu);
    EXPECT_EQ(blendBilinear(0x00000000u, 0x000000FFu, 0u, 0u, 128, 0), 0x00000080u);
}

}  // namespace
