#include "renderer/reference_rasterizer.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "renderer/colour_word.h"
#include "renderer/cpu_backend.h"
#include "tests/renderer/band_draw.h"

namespace {

using Pixel = std::pair<int, int>;  // (x, y)

constexpr uint32_t kFramePage = 0;   // a 64 x 32 frame at page 0, one page wide
constexpr uint32_t kDepthPage = 16;  // its depth buffer
constexpr uint32_t kTexturePage = 32;
constexpr uint32_t kClear = 0x01020304u;
constexpr uint64_t kZAlways = uint64_t(1) << 17;
constexpr uint64_t kZGreater = uint64_t(3) << 17;

uint64_t testRegister(uint32_t ate, uint32_t atst, uint32_t aref, uint32_t afail, uint64_t ztst) {
    return uint64_t(ate) | uint64_t(atst) << 1 | uint64_t(aref) << 4 | uint64_t(afail) << 12 | ztst;
}
uint64_t alphaRegister(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fix) {
    return uint64_t(a) | uint64_t(b) << 2 | uint64_t(c) << 4 | uint64_t(d) << 6 | uint64_t(fix) << 32;
}

GSVertex vertex(float x, float y, uint32_t colour = 0x80FFFFFFu, double z = 0) {
    return vektest::colouredVertex(x, y, colour, z);
}

class GSReferenceRasterizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildSwizzleTables();
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) setFrame(x, y, kClear);
    }

    // A primitive of the given type over the 64 x 32 PSMCT32 frame, depth
    // always passing and masked, no blending, no offset.
    static GSPrimitive primitive(uint8_t type) {
        GSPrimitive p;
        p.prim.type = type;
        p.vertexCount = type == 0 ? 1 : (type <= 2 || type == 6) ? 2 : 3;
        p.context.fbp = kFramePage;
        p.context.fbw = 1;
        p.context.framePsm = kPSMCT32;
        p.context.zbp = kDepthPage;
        p.context.zPsm = kPSMZ32;
        p.context.zmsk = 1;
        p.context.scax1 = 63;
        p.context.scay1 = 31;
        p.context.test = kZAlways;
        return p;
    }

    void draw(const GSPrimitive& p) { GSReference::drawReference(target(), p); }
    GSReferenceTarget target() { return {vram.data(), clut, &cache}; }

    uint32_t frame(int x, int y, uint32_t psm = kPSMCT32) {
        return GSPixelAccess::reader(psm)(vram.data(), kFramePage * 32, 1, x, y);
    }
    void setFrame(int x, int y, uint32_t value, uint32_t psm = kPSMCT32) {
        GSPixelAccess::writer(psm)(vram.data(), kFramePage * 32, 1, x, y, value);
    }
    uint32_t depth(int x, int y) { return GSPixelAccess::readZ32(vram.data(), kDepthPage * 32, 1, x, y); }
    void setDepth(int x, int y, uint32_t value) { GSPixelAccess::writeZ32(vram.data(), kDepthPage * 32, 1, x, y, value); }

    // The frame pixels that no longer hold the clear colour.
    std::set<Pixel> drawn() {
        std::set<Pixel> pixels;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                if (frame(x, y) != kClear) pixels.insert({x, y});
        return pixels;
    }

    std::vector<uint8_t> vram = std::vector<uint8_t>(kGSVramBytes, 0);
    uint16_t clut[512] = {};
    GSTexturePageCache cache;
};

TEST_F(GSReferenceRasterizerTest, LinesPlotBothEndPoints) {
    struct Case {
        float x0, y0, x1, y1;
        std::set<Pixel> pixels;
    };
    const std::vector<Case> cases = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {5, 5, 5, 5, {{5, 5}}},
        {5.9f, 5.2f, 5.1f, 5.7f, {{5, 5}}},  // positions truncate before the walk
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {2, 0, 0, 2, {{2, 0}, {1, 1}, {0, 2}}},
        {62, 30, 65, 30, {{62, 30}, {63, 30}}},  // the scissor drops the rest
    };
    for (const Case& c : cases) {
        SetUp();
        GSPrimitive p = primitive(1);
        p.vertices[0] = vertex(c.x0, c.y0);
        p.vertices[1] = vertex(c.x1, c.y1);
        draw(p);
        EXPECT_EQ(drawn(), c.pixels) << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
    }
}

TEST_F(GSReferenceRasterizerTest, LineColourDepthAndFogAlongTheWalk) {
    GSPrimitive p = primitive(2);
    p.context.zmsk = 0;
    p.vertices[0] = vertex(0, 0, gsColourWord(0, 100, 255, 0x80), 100);
    p.vertices[1] = vertex(4, 0, gsColourWord(200, 0, 55, 0x80), 101);
    p.vertices[0].fog = 0;
    p.vertices[1].fog = 255;
    p.prim.fge = 1;
    p.fogR = 0;
    draw(p);
    // Without IIP every pixel has vertex 1's colour; fog runs 0, 63, 127, 191, 255.
    EXPECT_EQ(gsRed(frame(0, 0)), 0u);                 // fog 0: all fog colour
    EXPECT_EQ(gsRed(frame(4, 0)), (200u * 255) >> 8);  // fog 255
    EXPECT_EQ(gsRed(frame(2, 0)), (200u * 127) >> 8);
    // Depth z0 + t (z1 - z0), truncated: 100, 100, 100, 100, 101.
    EXPECT_EQ(depth(3, 0), 100u);
    EXPECT_EQ(depth(4, 0), 101u);

    SetUp();
    p.prim.fge = 0;
    p.prim.iip = 1;
    draw(p);
    EXPECT_EQ(frame(0, 0), gsColourWord(0, 100, 255, 0x80));
    EXPECT_EQ(frame(1, 0), gsColourWord(50, 75, 205, 0x80));
    EXPECT_EQ(frame(3, 0), gsColourWord(150, 25, 105, 0x80));
    EXPECT_EQ(frame(4, 0), gsColourWord(200, 0, 55, 0x80));
}

TEST_F(GSReferenceRasterizerTest, TriangleCoverageHasNoFillConvention) {
    struct Case {
        const char* what;
        float x[3], y[3];
        uint16_t ofx;
        std::set<Pixel> pixels;
    };
    const std::vector<Case> cases = {
        // Centres on the hypotenuse x + y = 2 are covered.
        {"edge centres", {0, 2, 0}, {0, 0, 2}, 0, {{0, 0}, {1, 0}, {0, 1}}},
        {"either winding", {0, 0, 2}, {0, 2, 0}, 0, {{0, 0}, {1, 0}, {0, 1}}},
        // The drawing offset's whole pixels move the triangle; its fraction is dropped.
        {"offset", {10, 12, 10}, {0, 0, 2}, 10 * 16 + 15, {{0, 0}, {1, 0}, {0, 1}}},
        // Doubled area 0.0005: below 0.001, nothing.
        {"degenerate", {0, 10, 0}, {0, 0, 0.00005f}, 0, {}},
        {"collinear", {0, 5, 10}, {0, 5, 10}, 0, {}},
        // Outside the scissor rectangle: an empty box.
        {"outside", {70, 80, 70}, {0, 0, 10}, 0, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        GSPrimitive p = primitive(3);
        p.context.ofx = c.ofx;
        for (int k = 0; k < 3; ++k) p.vertices[k] = vertex(c.x[k], c.y[k]);
        draw(p);
        EXPECT_EQ(drawn(), c.pixels) << c.what;
    }
}

// Two triangles sharing a diagonal both draw the pixels whose centres lie on
// it, so with blending on those pixels are blended twice.
TEST_F(GSReferenceRasterizerTest, SharedDiagonalIsDrawnByBoth) {
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) setFrame(x, y, 0);
    GSPrimitive p = primitive(3);
    p.prim.abe = 1;
    p.context.alpha = alphaRegister(0, 2, 2, 1, 0x80);  // Cs + Cd
    const uint32_t colour = gsColourWord(10, 10, 10, 0x80);
    p.vertices[0] = vertex(0, 0, colour);
    p.vertices[1] = vertex(4, 0, colour);
    p.vertices[2] = vertex(4, 4, colour);
    draw(p);
    p.vertices[1] = vertex(4, 4, colour);
    p.vertices[2] = vertex(0, 4, colour);
    draw(p);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(gsRed(frame(x, y)), x == y ? 20u : 10u) << x << "," << y;
}

TEST_F(GSReferenceRasterizerTest, TriangleInterpolatesColourDepthAndFog) {
    GSPrimitive p = primitive(3);
    p.prim.iip = 1;
    p.context.zmsk = 0;
    p.vertices[0] = vertex(0, 0, gsColourWord(0, 0, 0, 0), 0);
    p.vertices[1] = vertex(16, 0, gsColourWord(160, 0, 0, 0), 1600);
    p.vertices[2] = vertex(0, 16, gsColourWord(0, 160, 0, 0), 3200);
    draw(p);
    // Pixel (3, 5), centre (3.5, 5.5): R = 35, G = 55, z = 350 + 1100 + 0.5.
    EXPECT_EQ(frame(3, 5), gsColourWord(35, 55, 0, 0));
    EXPECT_EQ(depth(3, 5), 1450u);
    // Without IIP the triangle takes vertex 2's colour.
    p.prim.iip = 0;
    draw(p);
    EXPECT_EQ(frame(3, 5), gsColourWord(0, 160, 0, 0));
}

TEST_F(GSReferenceRasterizerTest, SpritesExcludeTheFarCorner) {
    struct Case {
        float x0, y0, x1, y1;
        int firstColumn, lastColumn, firstRow, lastRow;
    };
    const Case cases[] = {
        {10, 2, 20, 4, 10, 19, 2, 3},
        {20, 4, 10, 2, 10, 19, 2, 3},  // either vertex may come first
        {10, 2, 10, 2, 10, 10, 2, 2},  // zero size still covers one column and row
        {60, 30, 70, 40, 60, 63, 30, 31},
        {64, 0, 70, 4, 0, -1, 0, -1},  // misses the scissor
    };
    for (const Case& c : cases) {
        SetUp();
        GSPrimitive p = primitive(6);
        p.vertices[0] = vertex(c.x0, c.y0, 0x10101010u);
        p.vertices[1] = vertex(c.x1, c.y1, 0x80FFFFFFu);
        draw(p);
        std::set<Pixel> expected;
        for (int y = c.firstRow; y <= c.lastRow; ++y)
            for (int x = c.firstColumn; x <= c.lastColumn; ++x) expected.insert({x, y});
        EXPECT_EQ(drawn(), expected) << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
        if (!expected.empty()) {
            EXPECT_EQ(frame(c.firstColumn, c.firstRow), 0x80FFFFFFu);  // vertex 1's colour
        }
    }
}

// The per-pixel pipeline, one point per case over a prepared frame and depth pixel.
TEST_F(GSReferenceRasterizerTest, PixelPipelineDecisions) {
    struct Case {
        const char* what;
        uint8_t framePsm;
        uint8_t zPsm;
        uint64_t test;
        uint8_t zmsk;
        uint32_t colour;
        uint32_t z;
        uint32_t storedFrame, storedDepth;
        uint32_t expectedFrame, expectedDepth;
        uint8_t abe = 0, pabe = 0;
        uint64_t alpha = 0;
        uint32_t fbmsk = 0;
        uint8_t fba = 0;
        uint64_t date = 0;  // TEST bits 14-15
    };
    const uint32_t c = 0x40302010u;
    const uint32_t s = 0xAA112233u;
    const uint64_t atFails = testRegister(1, 0, 0, 0, 0);  // ATE with ATST NEVER
    const Case cases[] = {
        {"plain", kPSMCT32, kPSMZ32, kZAlways, 0, c, 7, s, 9, c, 7},
        {"AFAIL KEEP", kPSMCT32, kPSMZ32, atFails | kZAlways, 0, c, 7, s, 9, s, 9},
        {"AFAIL FB_ONLY", kPSMCT32, kPSMZ32, atFails | 1u << 12 | kZAlways, 0, c, 7, s, 9, c, 9},
        {"AFAIL ZB_ONLY", kPSMCT32, kPSMZ32, atFails | 2u << 12 | kZAlways, 0, c, 7, s, 9, s, 7},
        {"AFAIL RGB_ONLY keeps CT32 alpha", kPSMCT32, kPSMZ32, atFails | 3u << 12 | kZAlways, 0, c, 7, s, 9,
         0xAA302010u, 9},
        {"AFAIL RGB_ONLY writes CT16 alpha bit", kPSMCT16, kPSMZ32, atFails | 3u << 12 | kZAlways, 0, 0x80F8F8F8u, 7,
         0x0000, 9, 0xFFFF, 9},
        {"alpha test passes", kPSMCT32, kPSMZ32, testRegister(1, 5, 0x40, 0, kZAlways), 0, c, 7, s, 9, c, 7},
        {"ZTST NEVER", kPSMCT32, kPSMZ32, 0, 0, c, 7, s, 9, s, 9},
        {"GREATER fails on equal", kPSMCT32, kPSMZ32, kZGreater, 0, c, 9, s, 9, s, 9},
        {"GEQUAL passes on equal", kPSMCT32, kPSMZ32, uint64_t(2) << 17, 0, c, 9, s, 9, c, 9},
        // A depth above 24 bits is not clamped, and the PSMZ24 write keeps the stored top byte.
        {"Z24 unclamped", kPSMCT32, kPSMZ24, kZGreater, 0, c, 0x01000005u, s, 0xAB000005u, c, 0xAB000005u},
        {"ZMSK", kPSMCT32, kPSMZ32, kZAlways, 1, c, 7, s, 9, c, 9},
        {"PABE leaves alpha 0x7F unblended", kPSMCT32, kPSMZ32, kZAlways, 1, 0x7F000000u, 0, 0x00646464u, 0,
         0x7F000000u, 0, 1, 1, alphaRegister(0, 2, 2, 1, 0x80)},
        {"PABE blends alpha 0x80", kPSMCT32, kPSMZ32, kZAlways, 1, 0x80000000u, 0, 0x00646464u, 0, 0x80646464u, 0,
         1, 1, alphaRegister(0, 2, 2, 1, 0x80)},
        {"ALPHA Cs exactly", kPSMCT32, kPSMZ32, kZAlways, 1, 0x10C08040u, 0, 0x00FF00FFu, 0, 0x10C08040u, 0, 1, 0,
         alphaRegister(0, 1, 2, 1, 0x80)},
        {"blend by destination alpha", kPSMCT32, kPSMZ32, kZAlways, 1, 0x00808080u, 0, 0x40000000u, 0, 0x00404040u, 0,
         1, 0, alphaRegister(0, 2, 1, 2, 0)},
        {"CT24 destination alpha is 0x80", kPSMCT24, kPSMZ32, kZAlways, 1, 0x00808080u, 0, 0x40000000u, 0,
         0x40808080u, 0, 1, 0, alphaRegister(0, 2, 1, 2, 0)},
        {"FBMSK merge", kPSMCT32, kPSMZ32, kZAlways, 1, c, 0, s, 0, 0xAA112210u, 0, 0, 0,
         0, 0xFFFFFF00u},
        {"FBA sets alpha bit 7", kPSMCT32, kPSMZ32, kZAlways, 1, c, 0, s, 0, 0xC0302010u, 0, 0, 0, 0, 0, 1},
        {"FBA skips CT24", kPSMCT24, kPSMZ32, kZAlways, 1, c, 0, s, 0, 0xAA302010u, 0, 0, 0, 0, 0, 1},
        {"DATE passes on DATM", kPSMCT32, kPSMZ32, kZAlways, 1, c, 0, 0x80000000u, 0, c, 0, 0, 0, 0, 0, 0,
         uint64_t(3) << 14},
        {"DATE drops", kPSMCT32, kPSMZ32, kZAlways, 1, c, 0, 0x80000000u, 0, 0x80000000u, 0, 0, 0, 0, 0, 0,
         uint64_t(1) << 14},
        {"DATE on CT16 bit 15", kPSMCT16, kPSMZ32, kZAlways, 1, c, 0, 0x8000u, 0, 0x8000u, 0, 0, 0, 0, 0, 0,
         uint64_t(1) << 14},
        {"DATE untested on CT24", kPSMCT24, kPSMZ32, kZAlways, 1, c, 0, 0x000000u, 0, 0x302010u, 0, 0, 0, 0, 0, 0,
         uint64_t(3) << 14},
        // ZB_ONLY with DATE: the destination is still read and the test still drops the pixel.
        {"ZB_ONLY with DATE", kPSMCT32, kPSMZ32, atFails | 2u << 12 | kZAlways, 0, c, 7, 0x00000000u, 9, 0, 9, 0, 0, 0,
         0, 0, uint64_t(3) << 14},
    };
    for (const Case& k : cases) {
        GSPrimitive p = primitive(0);
        p.context.framePsm = k.framePsm;
        p.context.zPsm = k.zPsm;
        p.context.test = k.test | k.date;
        p.context.zmsk = k.zmsk;
        p.context.fbmsk = k.fbmsk;
        p.context.fba = k.fba;
        p.context.alpha = k.alpha;
        p.prim.abe = k.abe;
        p.pabe = k.pabe;
        p.vertices[0] = vertex(5, 6, k.colour, k.z);
        setFrame(5, 6, k.storedFrame, k.framePsm);
        setDepth(5, 6, k.storedDepth);
        draw(p);
        const uint32_t frameMask = k.framePsm == kPSMCT16 ? 0xFFFFu : k.framePsm == kPSMCT24 ? 0xFFFFFFu : 0xFFFFFFFFu;
        EXPECT_EQ(frame(5, 6, k.framePsm) & frameMask, k.expectedFrame & frameMask) << k.what;
        EXPECT_EQ(depth(5, 6), k.expectedDepth) << k.what;
    }
}

TEST_F(GSReferenceRasterizerTest, ScissorAndFogOnPoints) {
    GSPrimitive p = primitive(0);
    p.context.scax0 = 2;
    p.context.scax1 = 4;
    p.context.scay0 = 1;
    p.context.scay1 = 1;
    for (float x : {1.0f, 2.0f, 4.9f, 5.0f}) {
        p.vertices[0] = vertex(x, 1, 0x80FFFFFFu);
        draw(p);
    }
    p.vertices[0] = vertex(3, 0, 0x80FFFFFFu);
    draw(p);
    EXPECT_EQ(drawn(), (std::set<Pixel>{{2, 1}, {4, 1}}));

    p.prim.fge = 1;
    p.fogR = 0;
    p.fogG = 255;
    p.fogB = 0;
    p.vertices[0] = vertex(3, 1, 0x80FFFFFFu);
    p.vertices[0].fog = 64;
    draw(p);
    EXPECT_EQ(frame(3, 1), gsColourWord((255 * 64) >> 8, ((255 * 64) >> 8) + ((255 * 191) >> 8), (255 * 64) >> 8, 0x80));
}

// Textures: a 16 x 16 PSMCT32 texture whose texel (x, y) holds x | y << 8.
class GSReferenceTextureTest : public GSReferenceRasterizerTest {
protected:
    void SetUp() override {
        GSReferenceRasterizerTest::SetUp();
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                GSPixelAccess::writeCT32(vram.data(), kTexturePage * 32, 1, x, y, 0x80000000u | x | y << 8);
    }

    static GSPrimitive textured(uint8_t type) {
        GSPrimitive p = primitive(type);
        p.prim.tme = 1;
        p.prim.fst = 1;
        p.context.tex0.tbp0 = kTexturePage * 32;
        p.context.tex0.tbw = 1;
        p.context.tex0.psm = kPSMCT32;
        p.context.tex0.tfx = 1;  // DECAL
        p.context.tex0.tcc = 1;
        p.textureWidth = 16;
        p.textureHeight = 16;
        return p;
    }

    uint32_t sample(const GSPrimitive& p, float s, float t, float q, uint16_t u, uint16_t v) {
        return GSReference::sampleTexture(target(), p, s, t, q, u, v);
    }
};

// A sprite given with vertex 0 at the bottom right still shows vertex 0's
// texture coordinate at the top-left pixel: the texture is not mirrored.
TEST_F(GSReferenceTextureTest, SpriteTexCoordsFollowTheVertexOrderNotThePositions) {
    GSPrimitive p = textured(6);
    p.vertices[0] = vertex(20, 20);
    p.vertices[1] = vertex(10, 10);
    p.vertices[0].u = 0;
    p.vertices[0].v = 0;
    p.vertices[1].u = 10 * 16;
    p.vertices[1].v = 10 * 16;
    draw(p);
    EXPECT_EQ(frame(10, 10), 0x80000000u);
    EXPECT_EQ(frame(19, 10), 0x80000009u);
    EXPECT_EQ(frame(19, 19), 0x80000909u);
    EXPECT_EQ(frame(20, 20), kClear);

    // The same sprite by STQ: S and T over Q, times the texture size.
    SetUp();
    p.prim.fst = 0;
    p.vertices[0].s = 0;
    p.vertices[0].t = 0;
    p.vertices[0].q = 2.0f;
    p.vertices[1].s = 1.25f;  // (1.25 / 2) * 16 = 10
    p.vertices[1].t = 1.25f;
    p.vertices[1].q = 2.0f;
    draw(p);
    EXPECT_EQ(frame(10, 10), 0x80000000u);
    EXPECT_EQ(frame(19, 19), 0x80000909u);
}

TEST_F(GSReferenceTextureTest, NearestSamplingTruncatesThenWraps) {
    GSPrimitive p = textured(3);
    struct Case {
        uint32_t fst;
        float s, t, q;
        uint16_t u, v;
        uint64_t clamp;
        uint32_t expected;
    };
    const Case cases[] = {
        {1, 0, 0, 1, 3 * 16 + 15, 2 * 16, 0, 0x80000203u},
        {1, 0, 0, 1, 17 * 16, 0, 0, 0x80000001u},                  // REPEAT
        {1, 0, 0, 1, 17 * 16, 0, 1, 0x8000000Fu},                  // CLAMP
        {0, 0.5f, 0.25f, 1, 0, 0, 0, 0x80000408u},                 // STQ: 16 * s, 16 * t
        {0, 0.25f, 0.125f, 0.5f, 0, 0, 0, 0x80000408u},            // divided by q
        {0, 0.5f, 0.25f, 0, 0, 0, 0, 0x80000408u},                 // q = 0 counts as 1
        {0, 0.5f, 0.25f, 1e-9f, 0, 0, 0, 0x80000408u},             // so does |q| <= 1e-8
        {0, -0.03f, 0, 1, 0, 0, 0, 0x80000000u},                   // -0.48 truncates to texel 0
        {1, 0, 0, 1, 9 * 16, 0, 2 | 3u << 4 | 6u << 14, 0x80000006u},  // REGION_CLAMP 3..6
    };
    for (const Case& c : cases) {
        p.prim.fst = uint8_t(c.fst);
        p.context.clamp = c.clamp;
        EXPECT_EQ(sample(p, c.s, c.t, c.q, c.u, c.v), c.expected) << c.s << " " << c.u << " clamp " << c.clamp;
    }
}

// With the bilinear flag and REPEAT, u = 0 blends texel W - 1 and texel 0 in equal parts.
TEST_F(GSReferenceTextureTest, BilinearRepeatBlendsAcrossTheEdge) {
    GSPixelAccess::writeCT32(vram.data(), kTexturePage * 32, 1, 15, 0, 0xFFFFFFFFu);
    GSPixelAccess::writeCT32(vram.data(), kTexturePage * 32, 1, 0, 0, 0x00000001u);
    GSPrimitive p = textured(3);
    p.linearFilter = 1;
    // U = 0, V = 0.5 (fv = 0): texel 15 and texel 0 at weight 128 per channel,
    // (c15 x 128 + c0 x 128 + 128) >> 8: red (255 + 1) gives 128, the others 128 too.
    EXPECT_EQ(sample(p, 0, 0, 1, 0, 8), gsColourWord(128, 128, 128, 128));
    // At a texel centre the filter returns the texel.
    EXPECT_EQ(sample(p, 0, 0, 1, 3 * 16 + 8, 5 * 16 + 8), 0x80000503u);
}

// The bilinear step is the drawers': u = 0.2 gives texel pair (-1, 0) with the
// truncated weight 179, blended in integers; at a texel centre only the first
// texel is read, so a page cache holds that texel's page and not its
// neighbour's across the page boundary.
TEST_F(GSReferenceTextureTest, BilinearWeightsAreTruncatedAndACentreReadsOneTexel) {
    GSPrimitive p = textured(3);
    p.linearFilter = 1;
    p.context.clamp = 1;  // CLAMP: both texels of u = 0.2 are column 0
    GSPixelAccess::writeCT32(vram.data(), kTexturePage * 32, 1, 0, 0, 0x000000FFu);
    GSPixelAccess::writeCT32(vram.data(), kTexturePage * 32, 1, 1, 0, 0x00000000u);
    EXPECT_EQ(sample(p, 0, 0, 1, 0, 8), 0x000000FFu);  // u = 0: column 0 with itself
    // REPEAT at u = 0.2 (STQ, 16 x 0.0125): texel 15 (0x8000000F) and texel 0 at
    // 179: red (0x0F x 77 + 0xFF x 179 + 128) >> 8 = 183, alpha (0x80 x 77 + 128) >> 8 = 39.
    p.context.clamp = 0;
    p.prim.fst = 0;
    EXPECT_EQ(sample(p, 0.0125f, 0.03125f, 1, 0, 0), gsColourWord(183, 0, 0, 39));
    p.prim.fst = 1;

    // A 128-texel-wide texture: columns 63 and 64 lie in different pages.
    p.context.tex0.tbw = 2;
    p.textureWidth = 128;
    for (uint32_t primitiveType : {3u, 6u}) {
        p.prim.type = uint8_t(primitiveType);
        cache.invalidate();
        EXPECT_EQ(sample(p, 0, 0, 1, 63 * 16 + 8, 8), GSPixelAccess::readCT32(vram.data(), kTexturePage * 32, 2, 63, 0));
        EXPECT_EQ(cache.tag, kTexturePage * kGSPageBytes) << "type " << primitiveType;
        sample(p, 0, 0, 1, 63 * 16 + 12, 8);  // weight 64: the neighbour is read too
        EXPECT_EQ(cache.tag, (kTexturePage + 1) * kGSPageBytes) << "type " << primitiveType;
    }
}

TEST_F(GSReferenceTextureTest, ClutFormatsAndMissingFormats) {
    // PSMT8 with a 32-bit CLUT, CSM 0, CSA 15 and index 0x23 uses colour number 243.
    GSPixelAccess::writeT8(vram.data(), kTexturePage * 32, 2, 1, 1, 0x23);
    clut[243] = 0x5678;
    clut[243 + 256] = 0x1234;
    GSPrimitive p = textured(3);
    p.context.tex0.psm = kPSMT8;
    p.context.tex0.tbw = 2;
    p.context.tex0.cpsm = kPSMCT32;
    p.context.tex0.csm = 0;
    p.context.tex0.csa = 15;
    EXPECT_EQ(sample(p, 0, 0, 1, 1 * 16, 1 * 16), 0x12345678u);
    // A texture format outside the tables reads as opaque magenta.
    p.context.tex0.psm = 3;
    EXPECT_EQ(sample(p, 0, 0, 1, 0, 0), kGSMissingTexel);
    p.context.tex0.psm = 59;
    EXPECT_EQ(sample(p, 0, 0, 1, 0, 0), kGSMissingTexel);
}

TEST_F(GSReferenceTextureTest, TexturedTriangleModulatesItsTexels) {
    GSPrimitive p = textured(3);
    p.context.tex0.tfx = 0;  // MODULATE with vertex colour 0x40: half the texel
    const uint32_t colour = gsColourWord(0x40, 0x40, 0x40, 0x80);
    p.vertices[0] = vertex(0, 0, colour);
    p.vertices[1] = vertex(16, 0, colour);
    p.vertices[2] = vertex(0, 16, colour);
    p.vertices[0].u = 0;
    p.vertices[0].v = 0;
    p.vertices[1].u = 256;
    p.vertices[1].v = 0;
    p.vertices[2].u = 0;
    p.vertices[2].v = 256;
    draw(p);
    // Pixel (6, 4): centre (6.5, 4.5), texel (6, 4), halved; alpha 0x80 * 0x80 >> 7.
    EXPECT_EQ(frame(6, 4), gsColourWord(3, 2, 0, 0x80));
    EXPECT_EQ(frame(15, 15), kClear);
}

// The synchronous back end draws with the reference rasterizer on its own
// VRAM, through the CLUT it loaded.
TEST(GSCpuBackendReference, DrawsATexturedSpriteThroughItsLoadedClut) {
    std::vector<uint8_t> vram(kGSVramBytes, 0);
    GSCpuBackend backend;
    backend.attachVram(vram.data(), kGSVramBytes);
    // A PSMT4 texture at block 1024 whose texel (x, 0) is x; its 16-colour CLUT
    // (CSM1, 8 x 2 pixels of PSMCT32 at block 2048) holds colour 0x80000000 | n * 0x10101.
    for (uint32_t x = 0; x < 16; ++x) backend.writePixel(kPSMT4, 1024, 1, x, 0, x);
    for (uint32_t n = 0; n < 16; ++n) {
        backend.writePixel(kPSMCT32, 2048, 1, (n & 7), n >> 3, 0x80000000u | n * 0x10101u);
    }
    GSTex0Fields tex0;
    tex0.tbp0 = 1024;
    tex0.tbw = 1;
    tex0.psm = kPSMT4;
    tex0.tfx = 1;
    tex0.tcc = 1;
    tex0.cbp = 2048;
    tex0.cpsm = kPSMCT32;
    tex0.cld = 1;
    backend.loadClut(tex0, GSTexClut{});

    GSPrimitive p;
    p.vertexCount = 2;
    p.prim.type = 6;
    p.prim.tme = 1;
    p.prim.fst = 1;
    p.context.fbw = 1;
    p.context.scax1 = 63;
    p.context.scay1 = 31;
    p.context.test = kZAlways;
    p.context.zmsk = 1;
    p.context.zbp = kDepthPage;
    p.context.tex0 = tex0;
    p.textureWidth = 16;
    p.textureHeight = 1;
    p.vertices[0] = vertex(0, 0);
    p.vertices[1] = vertex(16, 1);
    p.vertices[1].u = 16 * 16;
    p.vertices[1].v = 16;
    backend.drawPrimitive(p);
    for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(backend.readPixel(kPSMCT32, 0, 1, x, 0), 0x80000000u | x * 0x10101u) << x;
    EXPECT_EQ(backend.readPixel(kPSMCT32, 0, 1, 16, 0), 0u);
}

}  // namespace
