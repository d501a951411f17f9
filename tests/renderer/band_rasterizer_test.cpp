#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "renderer/colour_word.h"
#include "renderer/cpu_backend.h"
#include "renderer/pixel_ops.h"
#include "renderer/reference_rasterizer.h"
#include "tests/renderer/band_draw.h"

namespace {

constexpr int kWidth = 128;  // the frame: 128 x 64 pixels, FBW 2
constexpr int kHeight = 64;
constexpr uint32_t kFramePage = 0;
constexpr uint32_t kDepthPage = 64;
constexpr uint32_t kTexturePage = 128;  // a 64 x 64 PSMCT32 gradient: texel (x, y) = (2x, 2y, 0x40, 0x80)
constexpr uint64_t kZAlways = uint64_t(1) << 17;

// Exposes the compare copy.
struct ProbeBackend : GSCpuBackend {
    using GSCpuBackend::compareCopy_;
};

GSVertex vertex(float x, float y, uint32_t colour, double z = 0) { return vektest::colouredVertex(x, y, colour, z); }

GSPrimitive basePrimitive(uint8_t type) {
    GSPrimitive p;
    p.prim.type = type;
    p.vertexCount = type == 0 ? 1 : (type <= 2 || type == 6) ? 2 : 3;
    p.context.fbp = kFramePage;
    p.context.fbw = kWidth / 64;
    p.context.framePsm = kPSMCT32;
    p.context.zbp = kDepthPage;
    p.context.zPsm = kPSMZ24;
    p.context.scax1 = kWidth - 1;
    p.context.scay1 = kHeight - 1;
    p.context.test = kZAlways;
    p.context.tex0.tbp0 = kTexturePage * 32;
    p.context.tex0.tbw = 1;
    p.context.tex0.psm = kPSMCT32;
    p.context.tex0.tfx = 1;
    p.context.tex0.tcc = 1;
    p.textureWidth = 64;
    p.textureHeight = 64;
    return p;
}

class GSBandRasterizerTest : public vektest::GSBandDrawTest {
protected:
    void SetUp() override {
        backend.attachVram(vram.data(), kGSVramBytes);
        std::mt19937 fill(7);
        for (auto& byte : vram) byte = uint8_t(fill());
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                GSPixelAccess::writeCT32(vram.data(), kTexturePage * 32, 1, x, y, gsColourWord(2 * x, 2 * y, 0x40, 0x80));
    }

    void drawBand(const GSPrimitive& p, GSDrawState& state, int32_t firstRow = 0, int32_t lastRow = 0x100000,
                  uint64_t contextId = 0) {
        vektest::drawBandRows(backend, p, state, clut, firstRow, lastRow, contextId);
    }
    void drawReference(std::vector<uint8_t>& memory, const GSPrimitive& p) { vektest::drawReferenceInto(memory, p, clut); }
    uint32_t frame(const std::vector<uint8_t>& memory, const GSPrimitive& p, int x, int y) {
        return GSPixelAccess::reader(p.context.framePsm)(memory.data(), p.context.fbp * 32, p.context.fbw, x, y);
    }
    uint32_t depth(const std::vector<uint8_t>& memory, const GSPrimitive& p, int x, int y) {
        return GSPixelAccess::reader(p.context.zPsm)(memory.data(), p.context.zbp * 32, p.context.fbw, x, y);
    }
};

// Random primitives of the kinds the band path draws, with random pixel tests,
// blending and formats. Vertices lie on the 1/16-pixel grid of the GS.
struct RandomPrimitives {
    std::mt19937 random;
    bool textures = true;

    explicit RandomPrimitives(uint32_t seed) : random(seed) {}
    uint32_t next(uint32_t n) { return uint32_t(random() % n); }
    // A coordinate within extent of centre, on the 1/16 grid.
    float coordinate(float centre, float extent) { return vektest::gridCoordinate(random, centre, extent); }

    GSPrimitive make() {
        const uint32_t kind = next(10);
        GSPrimitive p = basePrimitive(kind < 6 ? 3 + uint8_t(next(3)) : kind < 8 ? 6 : 0);
        GSContextRegisters& c = p.context;
        static const uint8_t kFrames[] = {kPSMCT32, kPSMCT32, kPSMCT32, kPSMCT24, kPSMCT16, kPSMCT16S};
        static const uint8_t kDepths[] = {kPSMZ24, kPSMZ24, kPSMZ32, kPSMZ16};
        c.framePsm = kFrames[next(6)];
        c.zPsm = kDepths[next(4)];
        c.zmsk = uint8_t(next(3) == 0);
        c.fbmsk = next(6) == 0 ? 0x00FF00F0u : 0;
        c.fba = next(6) == 0;
        const uint64_t ztst = 1 + next(3);
        const uint64_t ate = next(3) == 0, atst = next(8), aref = next(256), afail = next(4);
        const uint64_t date = next(6) == 0, datm = next(2);
        c.test = ate | atst << 1 | aref << 4 | afail << 12 | date << 14 | datm << 15 | ztst << 17;
        c.alpha = uint64_t(next(4)) | uint64_t(next(4)) << 2 | uint64_t(next(4)) << 4 | uint64_t(next(4)) << 6 |
                  uint64_t(next(256)) << 32;
        if (next(8) == 0) {  // a scissor inside the frame
            c.scax0 = uint16_t(next(40));
            c.scay0 = uint16_t(next(20));
            c.scax1 = uint16_t(c.scax0 + next(90));
            c.scay1 = uint16_t(c.scay0 + next(44));
        }
        c.ofx = uint16_t(next(4) * 16 + next(16));
        c.ofy = uint16_t(next(4) * 16 + next(16));
        p.prim.iip = next(4) != 0;
        p.prim.abe = next(2);
        p.pabe = next(4) == 0;
        p.prim.fge = next(4) == 0;
        p.fogR = uint8_t(next(256));
        p.fogG = uint8_t(next(256));
        p.fogB = uint8_t(next(256));
        const float cx = float(next(kWidth)), cy = float(next(kHeight));
        for (GSVertex& v : p.vertices) {
            v = vertex(coordinate(cx, 40.0f) + float(c.ofx >> 4), coordinate(cy, 40.0f) + float(c.ofy >> 4),
                       uint32_t(random()), double(next(60000)));
            v.fog = uint8_t(next(256));
            v.u = uint16_t(next(64 * 16));
            v.v = uint16_t(next(64 * 16));
            v.s = float(next(1000)) / 1000.0f;
            v.t = float(next(1000)) / 1000.0f;
            v.q = 1.0f;
        }
        if (p.prim.type == 6) {
            // Sprites: vertex 1 carries the colour, z and fog, and lies anywhere.
            p.vertices[1].x = coordinate(cx, 40.0f) + float(c.ofx >> 4);
        }
        if (textures && p.prim.type != 0 && next(3) == 0) {
            p.prim.tme = 1;
            p.prim.fst = next(2);
            p.linearFilter = next(2);
        }
        return p;
    }
};

// The band rasterizer follows the reference: colours, fog and depth may move by
// a unit of rounding, and a pixel centre within rounding distance of the
// coverage limit may fall on either side.
TEST_F(GSBandRasterizerTest, RandomPrimitivesAgreeWithTheReference) {
    std::vector<uint8_t> reference = vram;
    RandomPrimitives random(20261219);
    uint64_t compared = 0, touched = 0, different = 0, depthDifferent = 0;
    for (int n = 0; n < 3000; ++n) {
        const GSPrimitive p = random.make();
        drawReference(reference, p);
        drawBand(p, *state);
        const int32_t frameTolerance = gsFrameIs16Bit(p.context.framePsm) ? 8 : 3;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t fast = gsFrameToColour(p.context.framePsm, frame(vram, p, x, y));
                const uint32_t old = gsFrameToColour(p.context.framePsm, frame(reference, p, x, y));
                ++compared;
                if (fast != old) {
                    ++touched;
                    int32_t largest = 0;
                    for (uint32_t shift = 0; shift < 32; shift += 8)
                        largest = std::max(largest,
                                           std::abs(int32_t((fast >> shift) & 0xFF) - int32_t((old >> shift) & 0xFF)));
                    if (largest > frameTolerance) ++different;
                }
                const uint32_t fastDepth = depth(vram, p, x, y), oldDepth = depth(reference, p, x, y);
                if ((fastDepth > oldDepth ? fastDepth - oldDepth : oldDepth - fastDepth) > 2) ++depthDifferent;
            }
        }
        reference = vram;  // both go on from the fast result, as the compare mode does
    }
    // Coverage-limit pixels are rare on the 1/16 grid: at most one in a million.
    EXPECT_LE(different, compared / 1000000) << "touched " << touched;
    EXPECT_LE(depthDifferent, compared / 1000000);
    EXPECT_GT(touched, 0u);  // the comparison saw rounding at all
}

TEST_F(GSBandRasterizerTest, BandsOfEightRowsEqualOneSerialDraw) {
    std::vector<uint8_t> serial;
    RandomPrimitives random(5);
    for (int n = 0; n < 400; ++n) {
        const GSPrimitive p = random.make();
        serial = vram;
        for (int32_t top = 0; top < kHeight + 64; top += 8) drawBand(p, *state, top, top + 7);
        std::vector<uint8_t> banded = vram;
        std::memcpy(vram.data(), serial.data(), vram.size());
        drawBand(p, *state);
        ASSERT_TRUE(banded == vram) << "primitive " << n << " type " << int(p.prim.type);
    }
}

TEST_F(GSBandRasterizerTest, FillerPathsEqualThePlainPath) {
    RandomPrimitives random(11);
    random.textures = false;
    auto plain = GSCpuBackend::createThreadScratch();
    plain->verification = 1;
    std::vector<uint8_t> start;
    for (int n = 0; n < 1500; ++n) {
        GSPrimitive p = random.make();
        p.prim.type = 3;
        if (n % 2 == 0) {  // half of them on the fast paths' formats
            p.context.framePsm = kPSMCT32;
            p.context.fbmsk = 0;
            p.prim.fge = 0;
            p.context.test &= ~(uint64_t(1) << 14);
            if (p.context.zPsm != kPSMZ24 && n % 4 == 0) p.context.zmsk = 1;
        }
        start = vram;
        drawBand(p, *plain);
        std::vector<uint8_t> viaPlain = vram;
        std::memcpy(vram.data(), start.data(), vram.size());
        drawBand(p, *state);
        ASSERT_TRUE(viaPlain == vram) << "triangle " << n;
    }
}

// The context is compiled again only when the id or the CLUT key changes.
TEST_F(GSBandRasterizerTest, CompiledContextIsKeptForTheSameIdAndClutKey) {
    GSPrimitive p = basePrimitive(6);
    p.vertices[0] = vertex(0, 0, 0x80112233u);
    p.vertices[1] = vertex(4, 4, 0x80112233u);
    backend.drawPrimitiveBand(p.context, p, 7, *state, 0, 0x100000, clut, 1, nullptr);
    GSPrimitive moved = p;
    moved.context.fbp = 10;  // a different frame under the same id
    backend.drawPrimitiveBand(moved.context, moved, 7, *state, 0, 0x100000, clut, 1, nullptr);
    EXPECT_EQ(state->frameBase, 0u);  // still the first compilation
    backend.drawPrimitiveBand(moved.context, moved, 7, *state, 0, 0x100000, clut, 2, nullptr);
    EXPECT_EQ(state->frameBase, 10u * 32);  // a new CLUT key compiles
    backend.drawPrimitiveBand(p.context, p, 8, *state, 0, 0x100000, clut, 2, nullptr);
    EXPECT_EQ(state->frameBase, 0u);  // so does a new id
    backend.drawPrimitiveBand(moved.context, moved, 0, *state, 0, 0x100000, clut, 2, nullptr);
    EXPECT_EQ(state->frameBase, 10u * 32);  // and id 0 always
}

TEST_F(GSBandRasterizerTest, ClutTableOfAFourBitTextureRepeatsItsSixteenColours) {
    for (uint32_t i = 0; i < 512; ++i) clut[i] = uint16_t(i * 37);
    GSPrimitive p = basePrimitive(3);
    p.prim.tme = 1;
    p.context.tex0.psm = kPSMT4;
    p.context.tex0.cpsm = kPSMCT32;
    p.context.tex0.csa = 3;
    GSCpuBackend::compileDrawContext(*state, p.context, p, clut, 1);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t n = 48 + (i & 15);
        ASSERT_EQ(state->clutTable[i], uint32_t(clut[n]) | uint32_t(clut[n + 256]) << 16) << i;
    }
}

TEST_F(GSBandRasterizerTest, EdgeCases) {
    const std::vector<uint8_t> start = vram;
    auto unchanged = [&] { return vram == start; };

    // A line draws nothing on the band path, nor does an empty scissor.
    GSPrimitive line = basePrimitive(1);
    line.vertices[0] = vertex(0, 0, 0x80FFFFFFu);
    line.vertices[1] = vertex(20, 5, 0x80FFFFFFu);
    drawBand(line, *state);
    EXPECT_TRUE(unchanged());
    GSPrimitive sprite = basePrimitive(6);
    sprite.vertices[0] = vertex(0, 0, 0x80FFFFFFu);
    sprite.vertices[1] = vertex(20, 20, 0x80FFFFFFu);
    sprite.context.scax0 = 30;
    sprite.context.scax1 = 29;
    drawBand(sprite, *state);
    EXPECT_TRUE(unchanged());

    // A row in which a weight's coefficient is 0 and the weight is below the
    // bias draws nothing: row 10 lies below the flat edge y = 10 of its box.
    GSPrimitive flat = basePrimitive(3);
    flat.vertices[0] = vertex(10, 0, 0x80FFFFFFu);
    flat.vertices[1] = vertex(0, 10, 0x80FFFFFFu);
    flat.vertices[2] = vertex(20, 10, 0x80FFFFFFu);
    drawBand(flat, *state, 10, 10);
    EXPECT_TRUE(unchanged());

    // A vertical edge at x = 10.5 puts column 10's centre on both triangles.
    GSPrimitive left = basePrimitive(3), right = basePrimitive(3);
    left.vertices[0] = vertex(2, 0, 0x80000010u);
    left.vertices[1] = vertex(10.5f, 0, 0x80000010u);
    left.vertices[2] = vertex(10.5f, 16, 0x80000010u);
    right.vertices[0] = vertex(10.5f, 0, 0x80000020u);
    right.vertices[1] = vertex(18, 16, 0x80000020u);
    right.vertices[2] = vertex(10.5f, 16, 0x80000020u);
    drawBand(left, *state);
    for (int y = 1; y < 16; ++y) EXPECT_EQ(frame(vram, left, 10, y), 0x80000010u) << y;
    drawBand(right, *state);
    for (int y = 1; y < 16; ++y) EXPECT_EQ(frame(vram, right, 10, y), 0x80000020u) << y;

    // A texture format without a drawer or fetcher reads as opaque magenta.
    GSPrimitive textured = basePrimitive(6);
    textured.prim.tme = 1;
    textured.prim.fst = 1;
    textured.context.tex0.psm = 3;
    textured.vertices[0] = vertex(40, 40, 0x80FFFFFFu);
    textured.vertices[1] = vertex(42, 42, 0x80FFFFFFu);
    drawBand(textured, *state);
    EXPECT_EQ(frame(vram, textured, 41, 41), kGSMissingTexel);
}

TEST_F(GSBandRasterizerTest, PixelRoutineEdges) {
    GSPrimitive p = basePrimitive(0);
    auto pointAt = [&](int x, int y, uint32_t colour, double z) {
        p.vertices[0] = vertex(float(x), float(y), colour, z);
        drawBand(p, *state);
    };
    // A PSMZ24 depth write keeps the stored top byte, and z is not clamped to 24 bits.
    p.context.test = uint64_t(3) << 17;
    GSPixelAccess::writeZ32(vram.data(), kDepthPage * 32, 2, 3, 3, 0xAB000005u);
    pointAt(3, 3, 0x80123456u, double(0x01000005u));
    EXPECT_EQ(GSPixelAccess::readZ32(vram.data(), kDepthPage * 32, 2, 3, 3), 0xAB000005u);
    EXPECT_EQ(frame(vram, p, 3, 3), 0x80123456u);

    // AFAIL 2 (ZB_ONLY) with DATE still reads the destination and drops on DATE.
    p.context.test = 1 | uint64_t(2) << 12 | uint64_t(1) << 14 | uint64_t(1) << 15 | kZAlways;  // ATST NEVER, DATM 1
    GSPixelAccess::writeCT32(vram.data(), 0, 2, 5, 5, 0x00000000u);
    GSPixelAccess::writeZ32(vram.data(), kDepthPage * 32, 2, 5, 5, 0x77);
    pointAt(5, 5, 0x80FFFFFFu, 9);
    EXPECT_EQ(GSPixelAccess::readZ32(vram.data(), kDepthPage * 32, 2, 5, 5), 0x77u);
    GSPixelAccess::writeCT32(vram.data(), 0, 2, 5, 5, 0x80000000u);
    pointAt(5, 5, 0x80FFFFFFu, 9);
    EXPECT_EQ(GSPixelAccess::readZ24(vram.data(), kDepthPage * 32, 2, 5, 5), 9u);
    EXPECT_EQ(frame(vram, p, 5, 5), 0x80000000u);
}

TEST_F(GSBandRasterizerTest, FastLoopsOnMaskedSixteenBitDepthAndAlphaFailures) {
    // ZMSK with a PSMZ16 buffer: a fast loop, reading the stored depth through the Z reader.
    GSPrimitive p = basePrimitive(3);
    p.context.zPsm = kPSMZ16;
    p.context.zmsk = 1;
    p.context.test = uint64_t(2) << 17;  // GEQUAL
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) GSPixelAccess::writeZ16(vram.data(), kDepthPage * 32, 2, x, y, x < 8 ? 100 : 300);
    p.vertices[0] = vertex(0, 0, 0x80445566u, 200);
    p.vertices[1] = vertex(32, 0, 0x80445566u, 200);
    p.vertices[2] = vertex(0, 32, 0x80445566u, 200);
    drawBand(p, *state);
    EXPECT_EQ(frame(vram, p, 3, 3), 0x80445566u);
    EXPECT_NE(frame(vram, p, 12, 3), 0x80445566u);

    // ATST NEVER with AFAIL 1 on a fast loop writes the colour and not the depth.
    GSPrimitive q = basePrimitive(3);
    q.context.test = 1 | uint64_t(1) << 12 | kZAlways;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) GSPixelAccess::writeZ32(vram.data(), kDepthPage * 32, 2, x + 40, y, 0xCC000042u);
    q.vertices[0] = vertex(40, 0, 0x80778899u, 5000);
    q.vertices[1] = vertex(72, 0, 0x80778899u, 5000);
    q.vertices[2] = vertex(40, 32, 0x80778899u, 5000);
    drawBand(q, *state);
    EXPECT_EQ(frame(vram, q, 42, 2), 0x80778899u);
    EXPECT_EQ(GSPixelAccess::readZ32(vram.data(), kDepthPage * 32, 2, 42, 2), 0xCC000042u);
}

TEST(GSBlendLanes, EqualsTheChannelFormForEveryCUpTo128) {
    std::mt19937 random(3);
    for (uint32_t c = 0; c <= 128; ++c) {
        for (int n = 0; n < 200; ++n) {
            const GSBlendFields sel{uint8_t(random() % 4), uint8_t(random() % 4), 2, uint8_t(random() % 4), uint8_t(c)};
            const uint32_t source = uint32_t(random()), destination = uint32_t(random());
            ASSERT_EQ(gsBlendLanes(sel, source, destination), gsBlend(sel, source, destination))
                << "c " << c << " sel " << int(sel.a) << int(sel.b) << int(sel.d);
        }
    }
}

// The texel fetchers of the formats without a drawer give the reference's colours.
TEST_F(GSBandRasterizerTest, TexelFetchersMatchTheReferenceTexels) {
    GSPrimitive p = basePrimitive(3);
    p.prim.tme = 1;
    p.texa = GSTexA{0x30, 1, 0x90};
    const uint32_t formats[] = {kPSMCT16S, kPSMZ32, kPSMZ24, kPSMZ16, kPSMZ16S, 3};
    for (const uint32_t psm : formats) {
        p.context.tex0.psm = uint8_t(psm);
        GSCpuBackend::compileDrawContext(*state, p.context, p, clut, 1);
        state->textureSource = vram.data();
        state->localMemory = vram.data();
        const GSReferenceTarget target{vram.data(), clut, nullptr, nullptr};
        const GSReference::TextureSource texture{target, p, 64, 64, 0};
        for (uint32_t y = 0; y < 64; y += 7)
            for (uint32_t x = 0; x < 64; x += 5)
                ASSERT_EQ(state->texelFetcher(*state, x, y), GSReference::fetchTexel(texture, x, y)) << psm;
    }
}

// The compare mode leaves VRAM as the band rasterizer draws it and the copy
// equal to VRAM inside the primitive's box.
TEST_F(GSBandRasterizerTest, CompareModeKeepsTheFastPixelsInBoth) {
    ProbeBackend probe;
    probe.attachVram(vram.data(), kGSVramBytes);
    GSPrimitive p = basePrimitive(3);
    p.prim.iip = 1;
    p.vertices[0] = vertex(1, 1, 0x80FF0000u);
    p.vertices[1] = vertex(60, 5, 0x8000FF00u);
    p.vertices[2] = vertex(20, 40, 0x800000FFu);
    std::vector<uint8_t> expected = vram;
    {
        GSCpuBackend other;
        other.attachVram(expected.data(), kGSVramBytes);
        auto scratch = GSCpuBackend::createThreadScratch();
        other.drawPrimitiveBand(p.context, p, 0, *scratch, 0, 0x100000, other.clut(), other.clutLoadCount(), nullptr);
    }
    probe.drawAndCompare(p);
    EXPECT_TRUE(vram == expected);
    ASSERT_EQ(probe.compareCopy_.size(), vram.size());
    for (int y = 0; y < 43; ++y)
        for (int x = 0; x < 63; ++x) ASSERT_EQ(frame(probe.compareCopy_, p, x, y), frame(vram, p, x, y)) << x << "," << y;
}

// A 4 x 4 sprite at the origin showing texels (0, 0)-(3, 3) of the gradient
// as they are (UV coordinates, DECAL).
GSPrimitive gradientSprite4x4() {
    GSPrimitive p = basePrimitive(6);
    p.prim.tme = 1;
    p.prim.fst = 1;
    p.vertices[0] = vertex(0, 0, 0x80FFFFFFu);
    p.vertices[1] = vertex(4, 4, 0x80FFFFFFu);
    p.vertices[1].u = 4 * 16;
    p.vertices[1].v = 4 * 16;
    return p;
}

// The reference drawing into the compare copy fills the back end's page
// cache from the copy; back on the real memory the cache starts empty, so a
// later serial draw reads the texels written to the real memory.
TEST_F(GSBandRasterizerTest, CompareModeLeavesThePageCacheEmpty) {
    ProbeBackend probe;
    probe.attachVram(vram.data(), kGSVramBytes);
    const GSPrimitive p = gradientSprite4x4();
    probe.drawAndCompare(p);
    EXPECT_EQ(probe.texturePageCache().tag, GSTexturePageCache::kEmpty);
    GSPixelAccess::writeCT32(vram.data(), kTexturePage * 32, 1, 1, 2, 0x80ABCDEFu);
    probe.drawPrimitiveSerial(p, false);
    EXPECT_EQ(frame(vram, p, 1, 2), 0x80ABCDEFu);
}

// A serial draw uses the back end's texel page cache, which keeps its page
// until the caller asks for it to be dropped.
TEST_F(GSBandRasterizerTest, SerialDrawsKeepTheTexturePageUntilDropped) {
    const GSPrimitive p = gradientSprite4x4();
    backend.drawPrimitiveSerial(p, true);
    EXPECT_EQ(frame(vram, p, 1, 2), gsColourWord(2, 4, 0x40, 0x80));
    GSPixelAccess::writeCT32(vram.data(), kTexturePage * 32, 1, 1, 2, 0x80ABCDEFu);
    backend.drawPrimitiveSerial(p, false);
    EXPECT_EQ(frame(vram, p, 1, 2), gsColourWord(2, 4, 0x40, 0x80));  // the cached page
    backend.drawPrimitiveSerial(p, true);
    EXPECT_EQ(frame(vram, p, 1, 2), 0x80ABCDEFu);
}

// Every 4,000th compared primitive prints the counts of each class of primitive.
TEST_F(GSBandRasterizerTest, CompareModePrintsItsClassesEvery4000Primitives) {
    GSPrimitive p = basePrimitive(0);
    p.vertices[0] = vertex(3, 3, 0x80FFFFFFu);
    testing::internal::CaptureStdout();
    std::string printed;
    for (int n = 0; n < 4000 && printed.empty(); ++n) {
        backend.drawAndCompare(p);
        printed = testing::internal::GetCapturedStdout();
        if (printed.empty()) testing::internal::CaptureStdout();
    }
    EXPECT_NE(printed.find("[vek] GS confronto dopo 4000 primitive (tipo|tme10|abe20|lin40|fst80, tpsm, fpsm, tfx):\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("[vek]   00 t00 f00 x1: prim "), std::string::npos) << printed;
    EXPECT_NE(printed.find(", ritocchi 0, diversi 0, Z 0, primo (0,0) veloce 00000000 vecchio 00000000\n"),
              std::string::npos)
        << printed;
}

}  // namespace
