#include "renderer/pixel_ops.h"

#include <gtest/gtest.h>

#include "renderer/sprite_sampling.h"
#include "renderer/texture_colour.h"

namespace {

uint64_t alphaRegister(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fix) {
    return uint64_t(a) | uint64_t(b) << 2 | uint64_t(c) << 4 | uint64_t(d) << 6 | uint64_t(fix) << 32;
}

TEST(GSTextureFunction, FourFunctionsWithAndWithoutTextureAlpha) {
    struct Case {
        uint32_t tcc, tfx;
        uint32_t vertex, texel;  // colour words
        uint32_t expected;
    };
    // Vertex (R 0x80, G 0x40, B 0xFF, A 0x60); texel (R 0xFF, G 0x80, B 0x80, A 0xC0).
    const uint32_t vertex = gsColourWord(0x80, 0x40, 0xFF, 0x60);
    const uint32_t texel = gsColourWord(0xFF, 0x80, 0x80, 0xC0);
    const Case cases[] = {
        // MODULATE: Cf * Ct >> 7, capped at 255.
        {1, 0, vertex, texel, gsColourWord(0xFF, 0x40, 0xFF, 0x90)},
        {0, 0, vertex, texel, gsColourWord(0xFF, 0x40, 0xFF, 0x60)},
        // DECAL: the texel's colour.
        {1, 1, vertex, texel, gsColourWord(0xFF, 0x80, 0x80, 0xC0)},
        {0, 1, vertex, texel, gsColourWord(0xFF, 0x80, 0x80, 0x60)},
        // HIGHLIGHT: the product plus Af; alpha Af + At capped.
        {1, 2, vertex, texel, gsColourWord(0xFF, 0xA0, 0xFF, 0xFF)},
        {0, 2, vertex, texel, gsColourWord(0xFF, 0xA0, 0xFF, 0x60)},
        // HIGHLIGHT2: as HIGHLIGHT, alpha At.
        {1, 3, vertex, texel, gsColourWord(0xFF, 0xA0, 0xFF, 0xC0)},
        {0, 3, vertex, texel, gsColourWord(0xFF, 0xA0, 0xFF, 0x60)},
        // Products round down: 0x81 * 0x81 >> 7 = 0x82.
        {1, 0, gsColourWord(0x81, 1, 0, 0x81), gsColourWord(0x81, 0x7F, 9, 0x81), gsColourWord(0x82, 0, 0, 0x82)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(applyTextureFunction(c.tcc, c.tfx, gsRed(c.vertex), gsGreen(c.vertex), gsBlue(c.vertex),
                                       gsAlpha(c.vertex), gsRed(c.texel), gsGreen(c.texel), gsBlue(c.texel),
                                       gsAlpha(c.texel)),
                  c.expected)
            << "tcc " << c.tcc << " tfx " << c.tfx;
    }
}

TEST(GSPixelOps, FogMixesTowardTheFogColour) {
    const uint32_t colour = gsColourWord(200, 100, 0, 0x33);
    EXPECT_EQ(gsApplyFog(colour, 255, 10, 20, 30), gsColourWord(199, 99, 0, 0x33));  // full colour: C * 255 >> 8
    EXPECT_EQ(gsApplyFog(colour, 0, 10, 20, 30), gsColourWord(9, 19, 29, 0x33));     // full fog
    EXPECT_EQ(gsApplyFog(colour, 128, 255, 255, 255), gsColourWord(100 + 126, 50 + 126, 126, 0x33));
}

TEST(GSPixelOps, AlphaTestTable) {
    struct Case {
        uint32_t atst;
        bool below, equal, above;  // A = AREF - 1, AREF, AREF + 1
    };
    const Case cases[] = {
        {0, false, false, false}, {1, true, true, true},   {2, true, false, false}, {3, true, true, false},
        {4, false, true, false},  {5, false, true, true},  {6, false, false, true}, {7, true, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gsAlphaTestPasses(c.atst, 0x3F, 0x40), c.below) << c.atst;
        EXPECT_EQ(gsAlphaTestPasses(c.atst, 0x40, 0x40), c.equal) << c.atst;
        EXPECT_EQ(gsAlphaTestPasses(c.atst, 0x41, 0x40), c.above) << c.atst;
    }
}

TEST(GSPixelOps, DepthTestComparesAllThirtyTwoBitsUnsigned) {
    EXPECT_FALSE(gsDepthTestPasses(0, 5, 0));
    EXPECT_TRUE(gsDepthTestPasses(1, 0, 0xFFFFFFFFu));
    EXPECT_TRUE(gsDepthTestPasses(2, 5, 5));
    EXPECT_FALSE(gsDepthTestPasses(3, 5, 5));
    EXPECT_TRUE(gsDepthTestPasses(3, 0x80000000u, 0x7FFFFFFFu));
    EXPECT_TRUE(gsDepthTestPasses(3, 0x01000005u, 0x000005u));
}

TEST(GSPixelOps, BlendSelectorsAndRounding) {
    const uint32_t source = gsColourWord(200, 10, 100, 0x40);
    const uint32_t destination = gsColourWord(50, 250, 100, 0x80);
    struct Case {
        uint64_t alpha;
        uint32_t expected;
    };
    const Case cases[] = {
        // (Cs - Cd) * FIX 0x80 >> 7 + Cd is the source exactly.
        {alphaRegister(0, 1, 2, 1, 0x80), gsColourWord(200, 10, 100, 0x40)},
        // Cs * As + Cd * (1 - As) with As = 0x40: a negative product rounds toward minus infinity.
        {alphaRegister(0, 1, 0, 1, 0), gsColourWord(125, 250 - 120, 100, 0x40)},
        // The result clamps at both ends: (Cs - 0) * Ad + Cd, and (0 - Cd) * FIX + 0.
        {alphaRegister(0, 2, 1, 1, 0), gsColourWord(250, 255, 200, 0x40)},
        {alphaRegister(2, 1, 2, 3, 0x80), gsColourWord(0, 0, 0, 0x40)},
        // (0 - Cs) * 1 >> 7 rounds down: -200 / 128 gives -2, -10 / 128 gives -1.
        {alphaRegister(3, 0, 2, 0, 1), gsColourWord(198, 9, 99, 0x40)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gsBlend(gsBlendFields(c.alpha), source, destination), c.expected) << std::hex << c.alpha;
    }
}

TEST(GSPixelOps, SixteenBitFramesWidenWithoutReplicationAndPackBack) {
    EXPECT_EQ(gsExpand16(0x8000u | 31u | 1u << 5 | 16u << 10), gsColourWord(0xF8, 0x08, 0x80, 0x80));
    EXPECT_EQ(gsExpand16(0x7FFFu), gsColourWord(0xF8, 0xF8, 0xF8, 0));
    EXPECT_EQ(gsPack16(gsColourWord(0xFF, 0x0F, 0x87, 0x80)), 31u | 1u << 5 | 16u << 10 | 0x8000u);
    EXPECT_EQ(gsPack16(gsColourWord(0, 0, 0, 0x7F)), 0u);
    EXPECT_EQ(gsFrameToColour(kPSMCT24, 0xAB123456u), 0x80123456u);
    EXPECT_EQ(gsFrameToColour(kPSMZ16, 0x8000u), 0x80000000u);
    EXPECT_EQ(gsColourToFrame(kPSMCT16S, 0x80FFFFFFu), 0xFFFFu);
}

TEST(GSTexelColour, TexaRulesByFormat) {
    const GSTexA texa{0x11, 0, 0x22};
    const GSTexA texaAem{0x11, 1, 0x22};
    struct Case {
        uint32_t psm;
        uint32_t raw;
        const GSTexA* texa;
        uint32_t expected;
    };
    const Case cases[] = {
        {kPSMCT32, 0x12345678u, &texaAem, 0x12345678u},
        {kPSMCT24, 0x345678u, &texa, 0x11345678u},
        {kPSMCT24, 0u, &texa, 0x11000000u},
        {kPSMCT24, 0u, &texaAem, 0u},
        {kPSMCT24, 0x000100u, &texaAem, 0x11000100u},
        {kPSMCT16, 0x8000u, &texaAem, 0x22000000u},  // bit 15 gives TA1 even for black
        {kPSMCT16, 0x0000u, &texaAem, 0u},
        {kPSMCT16, 0x0000u, &texa, 0x11000000u},
        {kPSMCT16S, 0x001Fu, &texaAem, 0x110000F8u},
        {kPSMZ32, 0xDEADBEEFu, &texa, 0xDEADBEEFu},
        {kPSMZ24, 0x123456u, &texa, 0x123456u},
        {kPSMZ16, 0x8000u, &texa, 0x80000000u},  // no TEXA for depth formats
        {kPSMZ16S, 0x0001u, &texa, 0x08u},
        {3, 0x12345678u, &texa, kGSMissingTexel},
        {63, 0u, &texa, kGSMissingTexel},
    };
    for (const Case& c : cases) EXPECT_EQ(gsDirectTexelColour(c.psm, c.raw, *c.texa), c.expected) << "psm " << c.psm;
}

TEST(GSTexelColour, ClutLookupTable) {
    uint16_t clut[512];
    for (uint32_t i = 0; i < 512; ++i) clut[i] = uint16_t(0x1000 + i);
    const GSTexA texa{0x11, 1, 0x22};
    struct Case {
        uint32_t index, cpsm, csm, csa, texturePsm;
        uint32_t expected;
    };
    auto joined = [&](uint32_t n) { return uint32_t(clut[n]) | uint32_t(clut[n + 256]) << 16; };
    const Case cases[] = {
        // PSMT8, 32-bit CLUT, CSM1: the high nibble saturates at 240 (CSA 15, index 0x23: colour 243).
        {0x23, kPSMCT32, 0, 15, kPSMT8, joined(243)},
        {0x23, kPSMCT32, 0, 1, kPSMT8, joined(0x33)},
        {0xF5, kPSMCT32, 0, 1, kPSMT8H, joined(245)},
        // CSM2 wraps instead: ((15 & 15) * 16 + 0x23) & 255.
        {0x23, kPSMCT32, 1, 15, kPSMT8, joined((240 + 0x23) & 255)},
        // 4-bit formats mask the index; CSA offsets it.
        {0x35, kPSMCT32, 0, 2, kPSMT4, joined(0x25)},
        {0x1F, kPSMCT32, 0, 17, kPSMT4HH, joined(0x1F)},  // CSA taken as 4 bits
        // A 24-bit CLUT applies the PSMCT24 TEXA rule to its low 24 bits.
        {0x05, kPSMCT24, 0, 0, kPSMT8, (joined(5) & 0xFFFFFFu) | 0x11000000u},
        // 16-bit CLUT: entry ((CSA & 31) * 16 + index) & 511, with the 16-bit TEXA rule.
        {0x05, kPSMCT16, 0, 31, kPSMT4, gsTexaColour16(clut[(31 * 16 + 5) & 511], texa)},
        {0xFF, kPSMCT16S, 0, 17, kPSMT8, gsTexaColour16(clut[(17 * 16 + 0xFF) & 511], texa)},
        // Any other CPSM: opaque magenta.
        {0x05, kPSMZ32, 0, 0, kPSMT8, kGSMissingTexel},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gsClutColour(clut, c.index, c.cpsm, c.csm, c.csa, c.texturePsm, texa), c.expected)
            << "index " << c.index << " cpsm " << c.cpsm << " csa " << c.csa << " psm " << c.texturePsm;
    }
}

TEST(GSTexelColour, WrapModes) {
    struct Case {
        int64_t coordinate;
        uint32_t mode;
        int32_t expected;
    };
    // Size 16; region 0x3 and 0x8 (REGION_CLAMP 3..8, REGION_REPEAT (x & 3) | 8).
    const Case cases[] = {
        {-1, 0, 15},  {16, 0, 0},  {37, 0, 5},  {-1, 1, 0},   {16, 1, 15}, {7, 1, 7}, {0, 2, 3},
        {9, 2, 8},    {5, 2, 5},   {0, 3, 8},   {6, 3, 10},   {-1, 3, 11}, {INT32_MIN, 0, 0},
        {INT32_MAX, 1, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gsWrapTexelCoordinate(c.coordinate, c.mode, 16, 3, 8), c.expected)
            << c.coordinate << " mode " << c.mode;
    }
}

// The blend is the drawers' integer one: weights in 1/256, each of the three
// steps rounded by adding 128 before the shift (it was a float blend rounded
// half away from zero; 0.5 is now 128, 0.25 is 64).
TEST(GSTexelColour, BilinearWeightsRoundEachStep) {
    const uint32_t black = gsColourWord(0, 0, 0, 0), white = gsColourWord(255, 255, 255, 255);
    EXPECT_EQ(gs_detail::blendBilinear(black, white, black, white, 128, 0), gsColourWord(128, 128, 128, 128));
    // (255 x 64 + 128) >> 8 = 64.
    EXPECT_EQ(gs_detail::blendBilinear(black, black, white, white, 0, 64), gsColourWord(64, 64, 64, 64));
    // 0.49 truncates to weight 125: (10 x 131 + 11 x 125 + 128) >> 8 = 10.
    EXPECT_EQ(gs_detail::blendBilinear(gsColourWord(10, 0, 0, 0), gsColourWord(11, 0, 0, 0), gsColourWord(10, 0, 0, 0),
                                       gsColourWord(11, 0, 0, 0), 125, 0),
              gsColourWord(10, 0, 0, 0));
    // Top and bottom rows both give 128, and so does their blend.
    EXPECT_EQ(gs_detail::blendBilinear(black, white, white, black, 128, 128), gsColourWord(128, 128, 128, 128));
    // 0.3 and 0.7 truncate to 76 and 179.
    EXPECT_EQ(gs_detail::blendBilinear(white, white, white, white, 76, 179), white);
}

}  // namespace
