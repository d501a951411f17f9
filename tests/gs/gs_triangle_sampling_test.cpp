// A textured triangle pixel's texel coordinates and bilinear axes over their
// edge values.

#include <gtest/gtest.h>

#include <limits>

#include "gs/gs_triangle_sampling.h"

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

}  // namespace
