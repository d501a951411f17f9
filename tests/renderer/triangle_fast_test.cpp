// The textured triangle drawer's fast variants and comparison path against
// its general loop: for seeded triangles over the whole table of fragment
// switches, the frame, the depth buffer and the pixel count come out the
// same, and each state takes the path it should.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "renderer/colour_word.h"
#include "renderer/cpu_backend.h"
#include "renderer/memory_layout.h"
#include "renderer/pixel_access.h"
#include "renderer/triangle_drawer_loops.h"
#include "renderer/triangle_fast_loop.h"
#include "renderer/triangle_wide_loop.h"

namespace {

constexpr int kWidth = 128;  // the frame: 128 x 64 pixels, FBW 2, pages 0-3
constexpr int kHeight = 64;
constexpr uint32_t kDepthPage = 64;
constexpr uint32_t kTexturePage = 128;
constexpr uint32_t kComparedPages[] = {0, 1, 2, 3, 64, 65, 66, 67};

// Texture formats: the eight with an instance of their own and three served
// by the generic instance (one of them without any texel colour).
constexpr uint8_t kTextureFormats[] = {kPSMCT32, kPSMCT24, kPSMCT16, kPSMT8,  kPSMT4, kPSMT8H,
                                       kPSMT4HL, kPSMT4HH, kPSMCT16S, kPSMZ32, 7};

// Two back ends over two copies of one seeded VRAM: one draws with a given
// draw state, the other with the general loop forced; a triangle drawn by
// both must leave both memories equal.
class GSTriangleFastTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 fill(2024);
        for (auto& byte : vramA) byte = uint8_t(fill());
        vramB = vramA;
        for (auto& entry : clut) entry = uint16_t(fill());
        backendA.attachVram(vramA.data(), kGSVramBytes);
        backendB.attachVram(vramB.data(), kGSVramBytes);
        general->generalPathOnly = 1;
    }

    // Draws p with state on A and with the general loop on B; true when the
    // compared pages and the pixel counts agree.
    ::testing::AssertionResult drawBoth(const GSPrimitive& p, GSDrawState& state) {
        const uint64_t countA = state.pixelCounter, countB = general->pixelCounter;
        backendA.drawPrimitiveBand(p.context, p, 0, state, 0, 0x100000, clut, 1, nullptr);
        backendB.drawPrimitiveBand(p.context, p, 0, *general, 0, 0x100000, clut, 1, nullptr);
        if (state.pixelCounter - countA != general->pixelCounter - countB)
            return ::testing::AssertionFailure() << "pixel count " << state.pixelCounter - countA << " against "
                                                 << general->pixelCounter - countB;
        for (const uint32_t page : kComparedPages) {
            const size_t at = size_t(page) * kGSPageBytes;
            if (std::memcmp(vramA.data() + at, vramB.data() + at, kGSPageBytes) != 0)
                return ::testing::AssertionFailure() << "page " << page << " differs";
        }
        return ::testing::AssertionSuccess();
    }

    std::vector<uint8_t> vramA = std::vector<uint8_t>(kGSVramBytes, 0);
    std::vector<uint8_t> vramB;
    uint16_t clut[512] = {};
    GSCpuBackend backendA;
    GSCpuBackend backendB;
    std::unique_ptr<GSDrawState> general = GSCpuBackend::createThreadScratch();
};

struct RandomTriangles {
    std::mt19937 random;
    explicit RandomTriangles(uint32_t seed) : random(seed) {}
    uint32_t next(uint32_t n) { return uint32_t(random() % n); }

    // A textured triangle over the frame with random texturing and depth; the
    // fragment switches are left to the caller.
    GSPrimitive make() {
        GSPrimitive p;
        p.prim.type = 3;
        p.vertexCount = 3;
        p.prim.tme = 1;
        p.prim.iip = next(4) != 0;
        p.prim.fst = next(2);
        GSContextRegisters& c = p.context;
        c.fbw = kWidth / 64;
        c.framePsm = kPSMCT32;
        c.zbp = kDepthPage;
        c.zPsm = kPSMZ24;
        c.scax1 = kWidth - 1;
        c.scay1 = kHeight - 1;
        c.tex0.tbp0 = kTexturePage * 32 + next(4) * 9;
        c.tex0.tbw = uint8_t(1 + next(2));
        c.tex0.psm = kTextureFormats[next(sizeof kTextureFormats)];
        c.tex0.tw = uint8_t(4 + next(3));
        c.tex0.th = uint8_t(4 + next(3));
        c.tex0.tcc = uint8_t(next(2));
        c.tex0.tfx = uint8_t(next(4));
        c.tex0.cpsm = next(2) ? kPSMCT32 : kPSMCT16;
        c.tex0.csa = uint8_t(next(32));
        c.clamp = uint64_t(next(4)) | uint64_t(next(4)) << 2 | uint64_t(next(64)) << 4 | uint64_t(next(64)) << 14 |
                  uint64_t(next(64)) << 24 | uint64_t(next(64)) << 34;
        p.texa = GSTexA{uint8_t(next(256)), uint8_t(next(2)), uint8_t(next(256))};
        p.textureWidth = uint16_t(1u << c.tex0.tw);
        p.textureHeight = uint16_t(1u << c.tex0.th);
        p.linearFilter = next(2);
        c.ofx = uint16_t(next(4) * 16);
        c.ofy = uint16_t(next(4) * 16);
        const float cx = float(next(kWidth)), cy = float(next(kHeight));
        const float extent = next(6) == 0 ? 4.0f : 40.0f;
        for (GSVertex& v : p.vertices) {
            v.x = std::floor((cx + (float(next(2001)) / 1000.0f - 1.0f) * extent) * 16.0f) / 16.0f + float(c.ofx >> 4);
            v.y = std::floor((cy + (float(next(2001)) / 1000.0f - 1.0f) * extent) * 16.0f) / 16.0f + float(c.ofy >> 4);
            // Depths up to 2^25, so some exceed what PSMZ24 stores.
            v.z = double(next(1u << 25));
            const uint32_t colour = uint32_t(random());
            v.r = uint8_t(gsRed(colour));
            v.g = uint8_t(gsGreen(colour));
            v.b = uint8_t(gsBlue(colour));
            v.a = uint8_t(gsAlpha(colour));
            v.fog = uint8_t(next(256));
            v.u = uint16_t(next(p.textureWidth * 32));
            v.v = uint16_t(next(p.textureHeight * 32));
            v.s = float(next(3000)) / 1000.0f - 0.5f;
            v.t = float(next(3000)) / 1000.0f - 0.5f;
            v.q = next(4) == 0 ? float(next(1000)) / 500.0f + 0.1f : 1.0f;
        }
        return p;
    }
};

// Blend selector sets beside random ones: (Cs - Cd) As + Cd, Cs FIX, and
// (Cd - Cs) Ad with the selector value 3 for D.
constexpr uint64_t kBlendSets[] = {0 | 1 << 2 | 0 << 4 | 1 << 6, 0 | 2 << 2 | 2 << 4 | 2 << 6, 1 | 0 << 2 | 1 << 4 | 3 << 6};

TEST_F(GSTriangleFastTest, EveryFastVariantEqualsTheGeneralLoopAcrossTheFragmentTable) {
    buildSwizzleTables();
    RandomTriangles random(42);
    auto fast = GSCpuBackend::createThreadScratch();
    GSTexturePageCache cacheA, cacheB;
    static const uint8_t kMaskedDepthFormats[] = {kPSMZ24, kPSMZ32, kPSMZ16, kPSMZ16S, 51};
    for (uint32_t variant = 0; variant < 8; ++variant)
        for (uint32_t atst = 0; atst < 8; ++atst)
            for (uint32_t afail = 0; afail < 4; ++afail)
                for (uint32_t blend = 0; blend < 4; ++blend)
                    for (uint32_t pabe = 0; pabe < 2; ++pabe)
                        for (uint32_t fba = 0; fba < 2; ++fba) {
                            GSPrimitive p = random.make();
                            GSContextRegisters& c = p.context;
                            const bool depthWrite = (variant & 4) != 0;
                            c.zmsk = !depthWrite;
                            c.zPsm = depthWrite ? uint8_t(kPSMZ24) : kMaskedDepthFormats[random.next(5)];
                            // A PSMZ24 buffer sharing the frame's memory now and then.
                            if (depthWrite && random.next(8) == 0) c.zbp = c.fbp;
                            const uint64_t ate = (variant >> 1) & 1;
                            const uint64_t ztst = random.next(8) == 0 ? random.next(2) : 2 + random.next(2);
                            c.test = ate | uint64_t(atst) << 1 | uint64_t(random.next(256)) << 4 |
                                     uint64_t(afail) << 12 | ztst << 17;
                            p.prim.abe = variant & 1;
                            c.alpha = blend < 3 ? kBlendSets[blend]
                                                : uint64_t(random.next(256));  // four selectors of 0-3
                            c.alpha |= uint64_t(random.next(2) ? 0x80 + random.next(128) : random.next(129)) << 32;
                            p.pabe = uint8_t(pabe);
                            c.fba = fba;
                            const bool cached = random.next(2) == 0;
                            fast->pageCache = cached ? &cacheA : nullptr;
                            general->pageCache = cached ? &cacheB : nullptr;
                            SCOPED_TRACE(testing::Message()
                                         << "variant " << variant << " atst " << atst << " afail " << afail
                                         << " blend " << blend << " pabe " << pabe << " fba " << fba << " texture "
                                         << int(c.tex0.psm) << " depth " << int(c.zPsm));
                            ASSERT_TRUE(drawBoth(p, *fast));
                            ASSERT_EQ(gs_detail::chooseTrianglePath(*fast), variant);
                        }
    EXPECT_TRUE(vramA == vramB);
}

// States the wide loops take (PSMCT32 texture sampled bilinearly with
// REPEAT, MODULATE, no page cache, PSMZ24 depth tested GEQUAL or GREATER,
// bases at block 0 and past it, one depth per triangle or three) over the
// fragment table: each fast variant equals the general loop with the wide
// loops off and at each width the host has (8 columns with AVX2, 16 with
// AVX-512); on, they draw most of the triangles (the rest have ZTST NEVER).
TEST_F(GSTriangleFastTest, WideAndFourColumnLoopsEqualTheGeneralLoopAcrossTheFragmentTable) {
    buildSwizzleTables();
    EXPECT_TRUE(gs_detail::ct32EntriesSeparate()) << "the block-0 bases would read the swizzle table";
    const int lanesAtStart = gs_detail::triangleWideLaneCount();
    for (const int lanes : {0, 8, 16}) {
        if (lanes > gs_detail::hostTriangleWideLaneCount()) continue;
        gs_detail::setTriangleWideLaneCount(lanes);
        const bool wideOn = lanes != 0;
        RandomTriangles random(lanes == 0 ? 8 : lanes == 8 ? 7 : 9);
        auto fast = GSCpuBackend::createThreadScratch();
        uint32_t drawn = 0;
        for (uint32_t variant = 0; variant < 8; ++variant)
            for (uint32_t atst = 0; atst < 8; ++atst)
                for (uint32_t afail = 0; afail < 4; ++afail)
                    for (uint32_t blend = 0; blend < 4; ++blend)
                        for (uint32_t pabe = 0; pabe < 2; ++pabe)
                            for (uint32_t fba = 0; fba < 2; ++fba) {
                                GSPrimitive p = random.make();
                                GSContextRegisters& c = p.context;
                                c.tex0.psm = kPSMCT32;
                                c.tex0.tfx = 0;
                                c.clamp &= ~uint64_t(15);  // REPEAT on both axes
                                p.linearFilter = 1;
                                // One depth, or one colour, for the whole triangle now and then.
                                if (random.next(3) == 0)
                                    for (GSVertex& v : p.vertices) v.z = p.vertices[0].z;
                                if (random.next(3) == 0)
                                    for (GSVertex& v : p.vertices) {
                                        v.r = p.vertices[0].r, v.g = p.vertices[0].g;
                                        v.b = p.vertices[0].b, v.a = p.vertices[0].a;
                                    }
                                c.zmsk = (variant & 4) == 0;
                                c.zPsm = kPSMZ24;
                                const uint64_t ztst = random.next(16) == 0 ? 0 : 2 + random.next(2);
                                c.test = ((variant >> 1) & 1) | uint64_t(atst) << 1 |
                                         uint64_t(random.next(256)) << 4 | uint64_t(afail) << 12 | ztst << 17;
                                p.prim.abe = variant & 1;
                                c.alpha = blend < 3 ? kBlendSets[blend] : uint64_t(random.next(256));
                                c.alpha |= uint64_t(random.next(2) ? 0x80 + random.next(128) : random.next(129)) << 32;
                                p.pabe = uint8_t(pabe);
                                c.fba = fba;
                                SCOPED_TRACE(testing::Message()
                                             << "lanes " << lanes << " variant " << variant << " atst " << atst
                                             << " afail " << afail << " blend " << blend << " pabe " << pabe
                                             << " fba " << fba << " tbp0 " << c.tex0.tbp0);
                                const uint64_t before = fast->wideTriangles;
                                ASSERT_TRUE(drawBoth(p, *fast));
                                ASSERT_EQ(gs_detail::chooseTrianglePath(*fast), variant);
                                drawn += uint32_t(fast->wideTriangles - before);
                            }
        if (wideOn) {
            EXPECT_GT(drawn, 8u * 8 * 4 * 4 * 2 * 2 * 3 / 4);
        } else {
            EXPECT_EQ(drawn, 0u);
        }
    }
    gs_detail::setTriangleWideLaneCount(lanesAtStart);
    EXPECT_TRUE(vramA == vramB);
}

// A triangle wholly behind the stored depth: every fast variant, like the
// general loop, writes nothing and reads no texel (the page cache stays
// empty), yet counts its spans. The comparison path makes no early depth
// test: it samples every covered pixel and leaves the rest to shadePixel,
// which writes nothing either.
TEST_F(GSTriangleFastTest, AnOccludedTriangleWritesNothingAndOnlyTheComparisonPathSamplesIt) {
    buildSwizzleTables();
    GSPrimitive p = RandomTriangles(5).make();
    p.context.tex0.psm = kPSMCT32;
    p.context.test = 2 << 1 | 0x80 << 4 | uint64_t(2) << 12 | uint64_t(3) << 17;  // ATST LESS, ZB_ONLY, GREATER
    p.vertices[0] = p.vertices[2];
    p.vertices[0].x = 4, p.vertices[0].y = 4;
    p.vertices[1] = p.vertices[0];
    p.vertices[1].x = 60, p.vertices[1].y = 10;
    p.vertices[2] = p.vertices[0];
    p.vertices[2].x = 20, p.vertices[2].y = 50;
    for (GSVertex& v : p.vertices) v.z = 0x123456;
    p.context.ofx = p.context.ofy = 0;
    // Every stored depth word of the frame at 0xFFFFFF below its top byte.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            GSPixelAccess::writeZ24(vramA.data(), kDepthPage * 32, kWidth / 64, x, y, 0xFFFFFF);
    const std::vector<uint8_t> before = vramA;
    GSTexturePageCache cache;
    for (uint32_t variant = 0; variant < 10; ++variant) {
        if (variant == gs_detail::kTriangleGeneralPath) continue;
        auto state = GSCpuBackend::createThreadScratch();
        state->pageCache = &cache;
        cache.invalidate();
        const bool comparison = variant == gs_detail::kTriangleComparisonPath;
        state->verification = comparison;
        p.context.zmsk = (variant & 4) == 0;
        p.context.test = (p.context.test & ~uint64_t(1)) | ((variant >> 1) & 1);
        p.prim.abe = variant & 1;
        backendA.drawPrimitiveBand(p.context, p, 0, *state, 0, 0x100000, clut, 1, nullptr);
        SCOPED_TRACE(testing::Message() << "path " << variant);
        ASSERT_EQ(gs_detail::chooseTrianglePath(*state), variant);
        EXPECT_GT(state->pixelCounter, 0u);
        EXPECT_TRUE(vramA == before);
        EXPECT_EQ(cache.tag != GSTexturePageCache::kEmpty, comparison);
    }
}

// Random states of every kind, fast-eligible or not: the comparison path,
// which hands every covered pixel to shadePixel, leaves what the general
// loop leaves.
TEST_F(GSTriangleFastTest, ComparisonPathEqualsTheGeneralLoop) {
    buildSwizzleTables();
    RandomTriangles random(99);
    auto comparison = GSCpuBackend::createThreadScratch();
    comparison->verification = 1;
    static const uint8_t kFrames[] = {kPSMCT32, kPSMCT32, kPSMCT24, kPSMCT16, kPSMCT16S};
    static const uint8_t kDepths[] = {kPSMZ24, kPSMZ32, kPSMZ16, kPSMZ16S};
    for (int n = 0; n < 3000; ++n) {
        GSPrimitive p = random.make();
        GSContextRegisters& c = p.context;
        c.framePsm = kFrames[random.next(5)];
        c.zPsm = kDepths[random.next(4)];
        c.zmsk = random.next(3) == 0;
        c.fbmsk = random.next(6) == 0 ? 0x00FF00F0u : 0;
        c.fba = random.next(4) == 0;
        const uint64_t ate = random.next(2), atst = random.next(8), aref = random.next(256), afail = random.next(4);
        const uint64_t date = random.next(6) == 0, datm = random.next(2), ztst = random.next(4);
        c.test = ate | atst << 1 | aref << 4 | afail << 12 | date << 14 | datm << 15 | ztst << 17;
        c.alpha = uint64_t(random.next(256)) | uint64_t(random.next(256)) << 32;
        p.prim.abe = random.next(2);
        p.pabe = random.next(4) == 0;
        p.prim.fge = random.next(4) == 0;
        p.fogR = uint8_t(random.next(256));
        p.fogG = uint8_t(random.next(256));
        p.fogB = uint8_t(random.next(256));
        SCOPED_TRACE(testing::Message() << "triangle " << n << " frame " << int(c.framePsm) << " depth "
                                        << int(c.zPsm) << " test 0x" << std::hex << c.test);
        ASSERT_TRUE(drawBoth(p, *comparison));
        ASSERT_EQ(gs_detail::chooseTrianglePath(*comparison), gs_detail::kTriangleComparisonPath);
    }
    EXPECT_TRUE(vramA == vramB);
}

// An attribute equal at the three vertices (colour, alpha, fog, texture
// coordinates of a degenerate mapping at a texel edge) is that value at every
// covered pixel, on every path of every instance and in the reference: a
// Gouraud triangle then draws what its flat twin draws, an alpha test at the
// colour's own alpha keeps every pixel, and every covered pixel (the ones
// that come out alike over a frame of zeros and one of ones) is one value.
TEST_F(GSTriangleFastTest, AnAttributeEqualAtTheVerticesIsThatValueAtEveryPixel) {
    buildSwizzleTables();
    RandomTriangles random(77);
    auto frameOf = [](const std::vector<uint8_t>& vram) {
        std::vector<uint32_t> pixels(kWidth * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = GSPixelAccess::readCT32(vram.data(), 0, 2, x, y);
        return pixels;
    };
    for (int n = 0; n < 600; ++n) {
        GSPrimitive p = random.make();
        GSContextRegisters& c = p.context;
        p.prim.fge = n % 2;
        p.prim.abe = 0;
        p.pabe = 0;
        c.fba = 0;
        c.zmsk = random.next(2);
        // Alpha test GEQUAL at the colour's alpha (AFAIL KEEP) or none; depth ALWAYS.
        const uint32_t colour = n % 3 == 0 ? 0x80808080u : uint32_t(random.random());
        const uint64_t ate = n % 2 == 0;
        c.test = ate | uint64_t(5) << 1 | uint64_t(gsAlpha(colour)) << 4 | uint64_t(1) << 17;
        if (c.tex0.tfx == 0 && n % 4 == 0) {
            c.tex0.tcc = 1;  // MODULATE of alpha 0x80 by texel alpha 0x80 stays 0x80
            c.test = ate | uint64_t(5) << 1 | uint64_t(0x80) << 4 | uint64_t(1) << 17;
        }
        const uint32_t texelU = random.next(p.textureWidth), texelV = random.next(p.textureHeight);
        const uint8_t fog = uint8_t(random.next(256));
        for (GSVertex& v : p.vertices) {
            v.r = uint8_t(gsRed(colour));
            v.g = uint8_t(gsGreen(colour));
            v.b = uint8_t(gsBlue(colour));
            v.a = uint8_t(gsAlpha(colour));
            v.fog = fog;
            v.u = uint16_t(texelU * 16);
            v.v = uint16_t(texelV * 16);
            v.s = float(texelU) / float(p.textureWidth);
            v.t = float(texelV) / float(p.textureHeight);
            v.q = 1.0f;
        }
        GSPrimitive flat = p;
        flat.prim.iip = 0;
        p.prim.iip = 1;
        SCOPED_TRACE(testing::Message() << "triangle " << n << " texture " << int(c.tex0.psm) << " fst "
                                        << int(p.prim.fst) << " tfx " << int(c.tex0.tfx));
        for (int path = 0; path < 4; ++path) {
            auto state = GSCpuBackend::createThreadScratch();
            state->generalPathOnly = path == 1;
            state->verification = path == 2;
            auto draw = [&](std::vector<uint8_t>& vram, const GSPrimitive& primitive, uint8_t fill) {
                std::memset(vram.data(), fill, 4 * kGSPageBytes);
                GSCpuBackend backend;
                backend.attachVram(vram.data(), kGSVramBytes);
                if (path == 3)
                    backend.drawReference(primitive);
                else
                    backend.drawPrimitiveBand(primitive.context, primitive, 0, *state, 0, 0x100000, clut, 1, nullptr);
                return frameOf(vram);
            };
            std::vector<uint8_t> vram = vramA;
            const std::vector<uint32_t> zeros = draw(vram, p, 0x00);
            const std::vector<uint32_t> ones = draw(vram, p, 0xFF);
            const std::vector<uint32_t> flatZeros = draw(vram, flat, 0x00);
            ASSERT_TRUE(zeros == flatZeros) << "path " << path;
            uint32_t value = 0, covered = 0, kept = 0;
            for (size_t i = 0; i < zeros.size(); ++i) {
                if (zeros[i] != ones[i]) continue;
                if (covered++ == 0) value = zeros[i];
                kept += zeros[i] == value;
            }
            ASSERT_EQ(kept, covered) << "path " << path;
        }
    }
}

// The same float bit for bit, or NaN on both sides: the sign and payload of
// a NaN follow the order of operands the compiler picks, and no later step
// reads them (every test and conversion treats all NaNs alike).
bool sameFloat(float a, float b) { return std::memcmp(&a, &b, 4) == 0 || (a != a && b != b); }

// The cheaper forms the fast loops use give the shared functions' results:
// the paired bilinear blend over every weight pair, the depth conversion at
// the ends of its range, and the four-lane Gouraud colour and texture lanes
// for weights of every kind (NaN, infinities, far outside 0-1).
TEST(GSTriangleFastPieces, EqualTheSharedFunctions) {
    std::mt19937 random(7);
    for (int n = 0; n < 24; ++n) {
        uint32_t c[4];
        for (uint32_t& colour : c) colour = n < 2 ? (n == 0 ? 0u : 0xFFFFFFFFu) : uint32_t(random());
        for (int32_t wu = 0; wu < 256; ++wu)
            for (int32_t wv = 0; wv < 256; ++wv)
                ASSERT_EQ(gs_detail::blendBilinearLanes(c[0], c[1], c[2], c[3], wu, wv),
                          gs_detail::blendBilinear(c[0], c[1], c[2], c[3], wu, wv))
                    << std::hex << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << std::dec << " " << wu
                    << " " << wv;
    }
    // The blend in 32-bit lanes against gsBlend, for every selector set and C.
    for (uint32_t selectors = 0; selectors < 256; ++selectors)
        for (uint32_t fix = 0; fix < 256; fix += 17) {
            const GSBlendFields sel{uint8_t(selectors & 3), uint8_t((selectors >> 2) & 3),
                                    uint8_t((selectors >> 4) & 3), uint8_t((selectors >> 6) & 3), uint8_t(fix)};
            const gs_detail::FastBlendLanes lanes(sel);
            for (int n = 0; n < 64; ++n) {
                const uint32_t source = n == 0 ? 0xFFFFFFFFu : uint32_t(random());
                const uint32_t destination = n == 1 ? 0xFFFFFFFFu : n == 2 ? 0u : uint32_t(random());
                ASSERT_EQ(lanes.blend(source, destination), gsBlend(sel, source, destination))
                    << selectors << " " << fix << std::hex << " " << source << " " << destination;
            }
        }
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const double d : {nan, -inf, -1e300, -1.0, -0.5, -0.0, 0.0, 0.25, 0.999999, 1.0, 16777215.5, 2147483648.0,
                           4294967294.9, 4294967295.0, 4294967295.75, 4294967296.0, 1e19, 1e300, inf})
        EXPECT_EQ(gs_detail::fastDepthFromDouble(d), truncSaturate<uint32_t>(d)) << d;

    GSVertex v[3] = {};
    const float fnan = std::numeric_limits<float>::quiet_NaN(), finf = std::numeric_limits<float>::infinity();
    const float odd[] = {fnan, finf, -finf, -1e30f, 1e30f, -0.0f, 255.9f, 256.0f, 1e-40f};
    for (int n = 0; n < 20000; ++n) {
        for (GSVertex& vertex : v) {
            vertex.r = uint8_t(random()), vertex.g = uint8_t(random()), vertex.b = uint8_t(random());
            vertex.a = uint8_t(random());
            vertex.s = float(int32_t(random() % 4000) - 2000) / 37.0f;
            vertex.t = float(int32_t(random() % 4000) - 2000) / 41.0f;
            vertex.q = float(random() % 1000) / 300.0f;
        }
        const gs_detail::TriangleVertexLanes lanes = gs_detail::triangleVertexLanes(v, 0);
        const gs_detail::FastMixLanes fastLanes(lanes);
        auto weight = [&] {
            return random() % 8 == 0 ? odd[random() % 9] : float(int32_t(random() % 30000) - 5000) / 20000.0f;
        };
        const gs_detail::TriangleWeights w{weight(), weight(), weight()};
        ASSERT_EQ(fastLanes.gouraud(w), gs_detail::triangleGouraud(w, lanes)) << w.l0 << " " << w.l1 << " " << w.l2;
        alignas(16) float a[4];
        _mm_store_ps(a, fastLanes.texLanes(w));
        const gs_detail::TriangleTexLanes b = gs_detail::triangleTexLanes(w, lanes);
        ASSERT_TRUE(sameFloat(a[0], b.s) && sameFloat(a[1], b.t) && sameFloat(a[2], b.q))
            << w.l0 << " " << w.l1 << " " << w.l2;
        const uint32_t colour = uint32_t(random()), texel = n % 7 == 0 ? 0xFFFFFFFFu : uint32_t(random());
        for (const uint8_t tcc : {0, 1})
            ASSERT_EQ(gs_detail::modulateLanes(tcc, colour, texel),
                      gs_detail::fastTextureFunction(tcc, 0, colour, texel));
    }

    // Texel-space coordinates and bilinear axes, for lanes of every kind:
    // Q near 0 or NaN, coordinates that leave the 32-bit range or are not
    // numbers, and UV coordinates beyond 16 bits.
    gs_detail::TriangleTexture texture;
    texture.bilinear = 1;
    const gs_detail::FastTexelSource<kPSMCT32> stq(texture, GSTexelSampler{});
    const float lanesOfNote[] = {fnan, finf, -finf, 0.0f, -0.0f, 1e-9f, -1e-9f, 1e-8f, 0.5f, 3e9f, -3e9f,
                                 2147483648.0f, -2147483648.0f, -2147483904.0f, 1e20f, 70000.0f, -17.3f};
    for (int n = 0; n < 60000; ++n) {
        auto lane = [&] {
            return random() % 4 == 0 ? lanesOfNote[random() % 17]
                                     : float(int32_t(random() % 2000000) - 1000000) / float(1 + random() % 5000);
        };
        const float s = lane(), t = lane(), q = lane();
        texture.fst = uint8_t(n & 1);
        texture.width = int32_t(1u << (random() % 11));
        texture.height = int32_t(1u << (random() % 11));
        const gs_detail::FastTexelSource<kPSMCT32> source(texture, GSTexelSampler{});
        const gs_detail::TriangleTexCoords c = gs_detail::triangleTexCoords(texture.fst, s, t, texture.fst ? 0.0f : q,
                                                                            texture.width, texture.height);
        alignas(16) float uv[4];
        const __m128 space = source.texelSpace(_mm_setr_ps(s, t, texture.fst ? 0.0f : q, 0.0f));
        _mm_store_ps(uv, space);
        ASSERT_TRUE(sameFloat(uv[0], c.u)) << s << " " << t << " " << q;
        ASSERT_TRUE(sameFloat(uv[1], c.v)) << s << " " << t << " " << q;
        const float u = n % 3 == 0 ? lane() : c.u, v = n % 3 == 0 ? lane() : c.v;
        const auto axes = stq.bilinearAxes(_mm_setr_ps(u, v, 0.0f, 0.0f));
        const gs_detail::TriangleAxis au = gs_detail::triangleBilinearAxis(u), av = gs_detail::triangleBilinearAxis(v);
        ASSERT_EQ(axes.firstU, au.first) << u;
        ASSERT_EQ(axes.firstV, av.first) << v;
        ASSERT_EQ(axes.weightU, au.weight) << u;
        ASSERT_EQ(axes.weightV, av.weight) << v;
        ASSERT_EQ(axes.weighted, au.weighted || av.weighted) << u << " " << v;
    }

    // Four pixels at once: the indices, weights and colours of each pixel
    // equal the one-pixel forms', over every wrap mode and both filters.
    for (int n = 0; n < 20000; ++n) {
        gs_detail::TriangleTexture state;
        state.fst = uint8_t(random() % 2);
        state.bilinear = uint8_t(random() % 2);
        state.wms = uint8_t(random() % 4);
        state.wmt = uint8_t(random() % 4);
        state.width = int32_t(1u << (random() % 11));
        state.height = int32_t(1u << (random() % 11));
        state.minu = int32_t(random() % 1024), state.maxu = int32_t(random() % 1024);
        state.minv = int32_t(random() % 1024), state.maxv = int32_t(random() % 1024);
        const gs_detail::FastTexelSource<kPSMCT32> source(state, GSTexelSampler{});
        alignas(16) float s[4], t[4], q[4];
        for (int k = 0; k < 4; ++k) {
            auto lane = [&] {
                return random() % 8 == 0 ? lanesOfNote[random() % 17]
                                         : float(int32_t(random() % 200000) - 100000) / float(1 + random() % 500);
            };
            s[k] = lane(), t[k] = lane(), q[k] = state.fst ? 0.0f : lane();
        }
        gs_detail::FastTexelSource<kPSMCT32>::PixelSamples samples;
        source.samplePixels(_mm_load_ps(s), _mm_load_ps(t), _mm_load_ps(q), samples);
        for (int k = 0; k < 4; ++k) {
            const __m128 uv = source.texelSpace(_mm_setr_ps(s[k], t[k], q[k], 0.0f));
            SCOPED_TRACE(testing::Message() << s[k] << " " << t[k] << " " << q[k] << " fst " << int(state.fst)
                                            << " bilinear " << int(state.bilinear));
            if (!state.bilinear) {
                const __m128i index = _mm_cvttps_epi32(uv);
                ASSERT_EQ(uint32_t(samples.u0[k]), source.wrapU(_mm_cvtsi128_si32(index)));
                ASSERT_EQ(uint32_t(samples.v0[k]), source.wrapV(_mm_extract_epi32(index, 1)));
                ASSERT_EQ((samples.weighted >> k) & 1, 0);
                continue;
            }
            const auto axes = source.bilinearAxes(uv);
            ASSERT_EQ(uint32_t(samples.u0[k]), source.wrapU(axes.firstU));
            ASSERT_EQ(uint32_t(samples.v0[k]), source.wrapV(axes.firstV));
            ASSERT_EQ(((samples.weighted >> k) & 1) != 0, axes.weighted);
            if (!axes.weighted) continue;
            ASSERT_EQ(uint32_t(samples.u1[k]), source.wrapU(int64_t(axes.firstU) + 1));
            ASSERT_EQ(uint32_t(samples.v1[k]), source.wrapV(int64_t(axes.firstV) + 1));
            ASSERT_EQ(samples.wu[k], axes.weightU);
            ASSERT_EQ(samples.wv[k], axes.weightV);
        }
        const gs_detail::TriangleVertexLanes lanes = gs_detail::triangleVertexLanes(v, 0);
        const gs_detail::FastMixLanes fastLanes(lanes);
        alignas(16) float w[3][4];
        for (auto& weights : w)
            for (float& weight : weights) weight = float(int32_t(random() % 30000) - 5000) / 20000.0f;
        alignas(16) uint32_t colours[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(colours),
                        fastLanes.gouraudPixels(_mm_load_ps(w[0]), _mm_load_ps(w[1]), _mm_load_ps(w[2])));
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(colours[k], gs_detail::triangleGouraud(gs_detail::TriangleWeights{w[0][k], w[1][k], w[2][k]},
                                                              lanes));
    }
}

// The wide loops' building blocks, one width at a time: each evaluates one
// register's worth of lanes and stores them, for the plain checks below.
struct WideLanePieces {
    int lanes;  // 32-bit lanes; twice as many 16-bit ones
    // mix16 of a and b by the weights w0, w0 + 1, ... in the 16-bit lanes.
    void (*mix)(int a, int b, int w0, int16_t* out);
    // The blend of s over d by the weights c0, c0 + 1, ... in the 16-bit lanes.
    void (*blend)(const GSBlendFields& sel, int s, int d, int c0, int16_t* out);
    // The texel byte addresses of (u0 + k, v) from the row and column parts.
    void (*texelAddresses)(const GSTexelSampler& sampler, uint32_t v, uint32_t u0, uint32_t* out);
};

#define VEK_WIDE_PIECES(Target, Lanes, Namespace)                                                                 \
    {Lanes::kLanes,                                                                                             \
     [](int a, int b, int w0, int16_t* out) Target {                                                            \
         alignas(64) int16_t weights[2 * Lanes::kLanes];                                                        \
         for (int k = 0; k < 2 * Lanes::kLanes; ++k) weights[k] = int16_t((w0 + k) << 7);                       \
         Lanes::I w;                                                                                            \
         std::memcpy(&w, weights, sizeof w);                                                                   \
         const Lanes::I mixed = gs_detail::Namespace::mix16(Lanes::set16(int16_t(a)), Lanes::set16(int16_t(b)), w); \
         std::memcpy(out, &mixed, sizeof mixed);                                                               \
     },                                                                                                         \
     [](const GSBlendFields& sel, int s, int d, int c0, int16_t* out) Target {                                  \
         alignas(64) int16_t weights[2 * Lanes::kLanes];                                                        \
         for (int k = 0; k < 2 * Lanes::kLanes; ++k) weights[k] = int16_t((c0 + k) << 2);                       \
         Lanes::I c;                                                                                            \
         std::memcpy(&c, weights, sizeof c);                                                                   \
         const gs_detail::Namespace::Blend blender(sel);                                                        \
         const Lanes::I blended = blender.blend(Lanes::set16(int16_t(s)), Lanes::set16(int16_t(d)), c);         \
         std::memcpy(out, &blended, sizeof blended);                                                           \
     },                                                                                                         \
     [](const GSTexelSampler& sampler, uint32_t v, uint32_t u0, uint32_t* out) Target {                         \
         const Lanes::I u = Lanes::add(Lanes::set(int32_t(u0)), Lanes::columns(0));                             \
         const Lanes::I rowPart = gs_detail::Namespace::ct32RowPart(sampler, Lanes::set(int32_t(v)));           \
         const Lanes::I address = Lanes::add(rowPart, gs_detail::Namespace::ct32ColumnPart(u));                 \
         Lanes::store(out, address);                                                                            \
     }}

const WideLanePieces kWidePieces8 = VEK_WIDE_PIECES(VEK_WIDE, gs_detail::wide::Lanes8, wide8);
const WideLanePieces kWidePieces16 = VEK_WIDE_PIECES(VEK_WIDE512, gs_detail::wide::Lanes16, wide16);
#undef VEK_WIDE_PIECES

// The wide loops' building blocks over every operand they can meet, against
// the plain forms: the bilinear mix over all a, b and weight, the blend over
// all A - B, C and D for the common selectors and the general picks, and the
// texel addresses over every texel of the largest texture.
uint32_t wideLaneMismatches(const WideLanePieces& pieces) {
    uint32_t mismatches = 0;
    const int shorts = 2 * pieces.lanes;
    int16_t got[32];
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            for (int w0 = 0; w0 < 256; w0 += shorts) {
                pieces.mix(a, b, w0, got);
                for (int k = 0; k < shorts; ++k) mismatches += got[k] != (a * (256 - (w0 + k)) + b * (w0 + k) + 128) >> 8;
            }
    // Cs - Cd, Cs + Cd's picks through selector 3 (zero), Cd - Cs over Cs.
    const GSBlendFields selectors[] = {{0, 1, 0, 1, 0}, {0, 3, 0, 1, 0}, {1, 0, 0, 0, 0}, {3, 1, 0, 1, 0}};
    for (const GSBlendFields& sel : selectors) {
        auto pick = [](uint32_t which, int s, int d) { return which == 0 ? s : which == 1 ? d : 0; };
        for (int s = 0; s < 256; ++s)
            for (int d = 0; d < 256; ++d)
                for (int c0 = 0; c0 < 256; c0 += shorts) {
                    pieces.blend(sel, s, d, c0, got);
                    for (int k = 0; k < shorts; ++k) {
                        const int plain = ((pick(sel.a, s, d) - pick(sel.b, s, d)) * (c0 + k) >> 7) + pick(sel.d, s, d);
                        mismatches += got[k] != plain;
                    }
                }
    }
    // A texel's byte address from its part of v and its part of u, against
    // the swizzle table, for every u and v of a 1024 x 1024 texture.
    GSTexelSampler sampler;
    uint32_t address[16];
    for (const uint32_t stride : {1u, 4u, 16u}) {
        sampler.firstPage = 3 * stride;
        sampler.pageStride = stride;
        for (uint32_t v = 0; v < 1024; ++v)
            for (uint32_t u0 = 0; u0 < 1024; u0 += uint32_t(pieces.lanes)) {
                pieces.texelAddresses(sampler, v, u0, address);
                for (uint32_t k = 0; k < uint32_t(pieces.lanes); ++k) {
                    const uint32_t x = u0 + k;
                    const uint32_t page = sampler.firstPage + (v >> 5) * stride + (x >> 6);
                    mismatches += address[k] != (page << 13) + 4 * uint32_t(gsSwizzle.ct32[0][v & 31][x & 63]);
                }
            }
    }
    return mismatches;
}

TEST(GSTriangleFastPieces, WideMixBlendAndTexelAddressesEqualThePlainFormulasOverEveryOperand) {
    const int host = gs_detail::hostTriangleWideLaneCount();
    if (host == 0) GTEST_SKIP() << "the host has no AVX2";
    buildSwizzleTables();
    EXPECT_EQ(wideLaneMismatches(kWidePieces8), 0u);
    if (host == 16) {
        EXPECT_EQ(wideLaneMismatches(kWidePieces16), 0u);
    }
}

// Four columns at once give triangleWeightsAt's weights, triangleCovers'
// decision and triangleDepth's depth in every lane, for planes of every shape
// (slivers and huge triangles, whose depths leave 0-2^32 on both sides).
TEST(GSTriangleFastPieces, FourColumnsAtOnceEqualTheScalarWeightsCoverageAndDepth) {
    std::mt19937 random(11);
    auto coordinate = [&](float range) { return float(int32_t(random() % 65536) - 32768) / 32768.0f * range; };
    for (int n = 0; n < 4000; ++n) {
        const float range = n % 3 == 0 ? 4.0f : n % 3 == 1 ? 300.0f : 5000.0f;
        GSVertex v[3] = {};
        for (GSVertex& vertex : v) {
            vertex.x = std::floor((coordinate(range) + 200.0f) * 16.0f) / 16.0f;
            vertex.y = std::floor((coordinate(range) + 200.0f) * 16.0f) / 16.0f;
            vertex.z = double(random()) * (n % 5 == 0 ? 3.0 : 1.0 / 256.0);
        }
        const gs_detail::TrianglePlane plane = gs_detail::trianglePlane(v, 0.0f, 0.0f);
        if (gs_detail::triangleIsDegenerate(plane)) continue;
        const gs_detail::FastQuadWeights quads(plane, v[0].z, v[1].z, v[2].z);
        for (int k = 0; k < 16; ++k) {
            const int32_t y = int32_t(random() % 600) - 100, x = int32_t(random() % 800) - 100;
            const gs_detail::TriangleRowTerms terms = gs_detail::triangleRowTerms(plane, y);
            gs_detail::FastQuadWeights::Quad quad;
            const int mask = quads.covered(terms, x, quad);
            for (int lane = 0; lane < 4; ++lane) {
                const gs_detail::TriangleWeights w = gs_detail::triangleWeightsAt(plane, terms, x + lane);
                const bool covers = gs_detail::triangleCovers(w);
                ASSERT_EQ(((mask >> lane) & 1) != 0, covers) << n << " " << x + lane << " " << y;
                if (!covers) continue;
                ASSERT_TRUE(sameFloat(quad.l0[lane], w.l0) && sameFloat(quad.l1[lane], w.l1) &&
                            sameFloat(quad.l2[lane], w.l2));
                ASSERT_EQ(quad.z[lane], gs_detail::triangleDepth(w, v[0].z, v[1].z, v[2].z)) << n;
            }
        }
    }
}

}  // namespace
