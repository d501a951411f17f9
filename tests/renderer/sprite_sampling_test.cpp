// The sprite's texture coordinates, axis sampling, wrap modes and bilinear
// blend, as pure functions over their edge values.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "renderer/sprite_sampling.h"

namespace {

using namespace gs_detail;

GSPrimitive stqSprite(float q0, float s0, float s1) {
    GSPrimitive p;
    p.vertices[0].q = q0;
    p.vertices[0].s = s0;
    p.vertices[1].q = 1.0f;
    p.vertices[1].s = s1;
    return p;
}

TEST(GSSpriteSampling, CornerCoordinatesAndSteps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct QCase {
        float q;
        float u0;  // S = 0.25 over a 64-texel width
    };
    const QCase qs[] = {{0.0f, 16.0f}, {-1e-9f, 16.0f}, {1e-8f, 16.0f}, {nan, 16.0f},
                        {2e-8f, 0.25f / 2e-8f * 64.0f}, {-2e-8f, 0.25f / -2e-8f * 64.0f}, {0.5f, 32.0f}};
    for (const QCase& c : qs) {
        const SpriteTexCoords t = setupSpriteTexCoords(stqSprite(c.q, 0.25f, 0.5f), 0, 64, 64, 8, 8);
        EXPECT_EQ(t.u0, c.u0) << c.q;
    }
    // UV: whole texels at the corners; vertex 0 always at the left edge.
    GSPrimitive p;
    p.vertices[0].u = 0x18;  // 1.5 texels
    p.vertices[1].u = 0x58;  // 5.5
    SpriteTexCoords t = setupSpriteTexCoords(p, 1, 64, 64, 4, 1);
    EXPECT_EQ(t.u0, 1.0f);
    EXPECT_EQ(t.du, 1.0f);
    p.vertices[0].u = 0x80;
    p.vertices[1].u = 0x00;
    t = setupSpriteTexCoords(p, 1, 64, 64, 4, 1);
    EXPECT_EQ(t.u0, 8.0f);
    EXPECT_EQ(t.du, -2.0f);
}

TEST(GSSpriteSampling, ColumnCoordinatesAndUvQuantisation) {
    EXPECT_EQ(texCoordAt(3.97f, 0.0f, 0, 1), 4.0f);
    EXPECT_EQ(texCoordAt(3.96f, 0.0f, 0, 1), 3.9375f);
    EXPECT_EQ(texCoordAt(-2.0f, 0.0f, 0, 1), 0.0f);
    EXPECT_EQ(texCoordAt(5000.0f, 0.0f, 0, 1), 4095.9375f);
    EXPECT_EQ(texCoordAt(3.97f, 0.0f, 0, 0), 3.97f);  // STQ is not quantised
    // Four pixels over four texels sample the centres; over eight, the texel pairs.
    for (int32_t x = 0; x < 4; ++x) {
        const float c = texCoordAt(0.0f, 1.0f, x, 1);
        EXPECT_EQ(c, float(x) + 0.5f);
        const TexAxisSample nearest = sampleTexAxis(c, 0, 0, 64, 0, 0);
        const TexAxisSample bilinear = sampleTexAxis(c, 1, 0, 64, 0, 0);
        EXPECT_EQ(nearest.low, x);
        EXPECT_EQ(bilinear.low, x);
        EXPECT_EQ(bilinear.weight, 0);
        const float wide = texCoordAt(0.0f, 2.0f, x, 1);
        EXPECT_EQ(sampleTexAxis(wide, 0, 0, 64, 0, 0).low, 2 * x + 1);
        const TexAxisSample pair = sampleTexAxis(wide, 1, 0, 64, 0, 0);
        EXPECT_EQ(pair.low, 2 * x);
        EXPECT_EQ(pair.high, 2 * x + 1);
        EXPECT_EQ(pair.weight, 128);
    }
    // A one-pixel sprite samples halfway between its corners.
    EXPECT_EQ(texCoordAt(2.0f, 6.0f, 0, 0), 5.0f);
}

TEST(GSSpriteSampling, AxisSamplesAndWrapModes) {
    struct Case {
        float c;
        uint8_t bilinear;
        uint32_t mode;
        int32_t minC, maxC;
        TexAxisSample expected;
    };
    const Case cases[] = {
        {-0.5f, 0, 0, 0, 0, {0, 0, 0}},      // truncation toward zero
        {-1.5f, 0, 0, 0, 0, {63, 63, 0}},    // -1 under REPEAT
        {-1.5f, 0, 1, 0, 0, {0, 0, 0}},      // and under CLAMP
        {0.2f, 1, 0, 0, 0, {63, 0, 179}},    // floor(-0.3) = -1, weight trunc(0.7 x 256)
        {63.5f, 1, 0, 0, 0, {63, 0, 0}},     // the right edge pairs with texel 0 under REPEAT
        {63.75f, 1, 1, 0, 0, {63, 63, 64}},  // and with itself under CLAMP
        {10.0f, 0, 2, 20, 5, {5, 5, 0}},     // REGION_CLAMP with MIN > MAX: MAX
        {30.0f, 0, 2, 20, 25, {25, 25, 0}},
        {3.0f, 0, 2, 20, 25, {20, 20, 0}},
        {13.0f, 0, 3, 0, 7, {7, 7, 0}},      // REGION_REPEAT with MIN 0: MAX
        {13.0f, 0, 3, 3, 8, {9, 9, 0}},      // (13 & 3) | 8
        {1e30f, 1, 0, 0, 0, {63, 0, 255}},   // out of range: saturated, weight kept in 0-255
    };
    for (const Case& c : cases) {
        const TexAxisSample s = sampleTexAxis(c.c, c.bilinear, c.mode, 64, c.minC, c.maxC);
        EXPECT_EQ(s.low, c.expected.low) << c.c << " mode " << c.mode;
        EXPECT_EQ(s.high, c.expected.high) << c.c << " mode " << c.mode;
        EXPECT_EQ(s.weight, c.expected.weight) << c.c << " mode " << c.mode;
    }
    EXPECT_EQ(sampleTexAxis(std::numeric_limits<float>::quiet_NaN(), 1, 1, 64, 0, 0).low, 0);
}

TEST(GSSpriteSampling, BilinearBlendRoundsEachStep) {
    EXPECT_EQ(blendBilinear(0x00000000u, 0xFFFFFFFFu, 0x00000000u, 0xFFFFFFFFu, 128, 0), 0x80808080u);
    EXPECT_EQ(blendBilinear(0x12345678u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0), 0x12345678u);
    // Each step rounds on its own: 0 and 3 at weights 64/64 give top 1,
    // bottom 1, result 1; 2 and 3 at 128 give 3 in both rows.
    EXPECT_EQ(blendBilinear(0x00000000u, 0x00000003u, 0x00000000u, 0x00000003u, 64, 64), 0x00000001u);
    EXPECT_EQ(blendBilinear(0x00000002u, 0x00000003u, 0x00000002u, 0x00000003u, 128, 255), 0x00000003u);
    EXPECT_EQ(blendBilinear(0x000000FFu, 0x000000FFu, 0x000000FFu, 0x000000FFu, 255, 255), 0x000000FFu);
}

}  // namespace
