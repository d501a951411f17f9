// The textured triangle drawer against the reference rasterizer: seeded
// random triangles (slivers and shared-edge pairs among them) over every
// instance, IIP, FST, filter, ZTST and depth format, drawn through the general
// loop, leave VRAM equal to the reference's in every byte. Also the choice of
// loop, the depth stage, occlusion, and bands against one serial draw.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "renderer/colour_word.h"
#include "renderer/cpu_backend.h"
#include "renderer/memory_layout.h"
#include "renderer/pixel_ops.h"
#include "renderer/reference_rasterizer.h"
#include "renderer/triangle_drawer_loops.h"
#include "tests/renderer/band_draw.h"

namespace {

constexpr int kWidth = 128;  // the frame: 128 x 64 pixels, FBW 2, at page 0
constexpr int kHeight = 64;
constexpr uint32_t kDepthPage = 64;
constexpr uint32_t kTexturePage = 128;
// The frame and depth buffers' pages, which are all a triangle may write.
constexpr uint32_t kWrittenPages = 8;

// Texture formats: the eight with an instance of their own, then some of the
// generic instance's (a depth format read as a texture, CT16S, one that names
// no format).
constexpr uint8_t kTextureFormats[] = {kPSMCT32, kPSMCT24, kPSMCT16, kPSMT8,  kPSMT4,  kPSMT8H, kPSMT4HL,
                                       kPSMT4HH, kPSMCT16S, kPSMZ32, kPSMZ24, kPSMZ16, kPSMZ16S, 3};
constexpr uint8_t kDepthFormats[] = {kPSMZ32, kPSMZ24, kPSMZ16, kPSMZ16S};

GSVertex vertex(float x, float y, double z) {
    GSVertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

class GSTriangleDrawerTest : public vektest::GSBandDrawTest {
protected:
    void SetUp() override {
        backend.attachVram(vram.data(), kGSVramBytes);
        std::mt19937 fill(42);
        for (auto& byte : vram) byte = uint8_t(fill());
        for (auto& entry : clut) entry = uint16_t(fill());
    }

    GSPrimitive base() const {
        GSPrimitive p;
        p.prim.type = 3;
        p.prim.tme = 1;
        p.vertexCount = 3;
        p.context.fbw = kWidth / 64;
        p.context.framePsm = kPSMCT32;
        p.context.zbp = kDepthPage;
        p.context.zPsm = kPSMZ24;
        p.context.scax1 = kWidth - 1;
        p.context.scay1 = kHeight - 1;
        p.context.test = uint64_t(1) << 17;
        p.context.tex0.tbp0 = kTexturePage * 32;
        p.context.tex0.tbw = 4;
        p.context.tex0.psm = kPSMCT32;
        p.context.tex0.tfx = 1;
        p.context.tex0.tcc = 1;
        p.textureWidth = 64;
        p.textureHeight = 64;
        return p;
    }

    void drawBand(const GSPrimitive& p, GSDrawState& s, int32_t firstRow = 0, int32_t lastRow = 0x100000) {
        vektest::drawBandRows(backend, p, s, clut, firstRow, lastRow);
    }
    void drawReference(std::vector<uint8_t>& memory, const GSPrimitive& p, GSTexturePageCache* cache = nullptr) {
        vektest::drawReferenceInto(memory, p, clut, cache);
    }
    // The first byte of the frame or depth pages where the two differ, or -1.
    static int64_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        return vektest::firstDifferingByte(a, b, {0u, kDepthPage}, kWrittenPages);
    }
};

// Random triangle state and shapes. Pixel state (frame format, tests, blend,
// fog, masks) varies freely: the general loop handles all of it.
struct RandomTriangles {
    std::mt19937 random;
    explicit RandomTriangles(uint32_t seed) : random(seed) {}
    uint32_t next(uint32_t n) { return uint32_t(random() % n); }
    float uniform(float lo, float hi) { return lo + (hi - lo) * float(random() % 1000001) / 1000000.0f; }
    // On the 1/16 grid most of the time, anywhere otherwise.
    float coordinate(float lo, float hi) {
        const float c = uniform(lo, hi);
        return next(3) != 0 ? std::floor(c * 16.0f) / 16.0f : c;
    }

    void randomiseState(GSPrimitive& p) {
        GSContextRegisters& c = p.context;
        static const uint8_t kFrames[] = {kPSMCT32, kPSMCT32, kPSMCT24, kPSMCT16, kPSMCT16S};
        c.framePsm = kFrames[next(5)];
        c.zmsk = uint8_t(next(3) == 0);
        c.fbmsk = next(6) == 0 ? 0x00FF00F0u : 0;
        c.fba = next(6) == 0;
        const uint64_t ate = next(3) == 0, atst = next(8), aref = next(256), afail = next(4);
        const uint64_t date = next(6) == 0, datm = next(2);
        c.test = (c.test & (uint64_t(3) << 17)) | ate | atst << 1 | aref << 4 | afail << 12 | date << 14 |
                 datm << 15 | uint64_t(next(2)) << 16;  // ZTE plays no part
        c.alpha = uint64_t(next(4)) | uint64_t(next(4)) << 2 | uint64_t(next(4)) << 4 | uint64_t(next(4)) << 6 |
                  uint64_t(next(256)) << 32;
        if (next(6) == 0) {
            c.scax0 = uint16_t(next(40));
            c.scay0 = uint16_t(next(20));
            c.scax1 = uint16_t(c.scax0 + next(90));
            c.scay1 = uint16_t(c.scay0 + next(44));
        }
        c.ofx = uint16_t(next(4) * 16 + next(16));
        c.ofy = uint16_t(next(4) * 16 + next(16));
        p.prim.abe = next(2);
        p.pabe = next(4) == 0;
        p.prim.fge = next(4) == 0;
        p.fogR = uint8_t(next(256));
        p.fogG = uint8_t(next(256));
        p.fogB = uint8_t(next(256));
        p.texa = GSTexA{uint8_t(next(256)), uint8_t(next(2)), uint8_t(next(256))};
        GSTex0Fields& t = c.tex0;
        const uint32_t tw = next(7) + 2, th = next(7) + 2;  // 4 to 256 texels
        p.textureWidth = uint16_t(1u << tw);
        p.textureHeight = uint16_t(1u << th);
        t.tbp0 = kTexturePage * 32 + (next(2) ? next(32) : 0);
        t.tbw = std::max(1u, (1u << tw) / 64) + next(2);
        t.tfx = next(4);
        t.tcc = next(2);
        t.cpsm = next(2) ? kPSMCT32 : kPSMCT16;
        t.csm = next(2);
        t.csa = next(32);
        const uint64_t wms = next(4), wmt = next(4);
        const uint64_t minu = next(1024) & (p.textureWidth - 1), maxu = next(1024) & (p.textureWidth * 2 - 1);
        const uint64_t minv = next(1024) & (p.textureHeight - 1), maxv = next(1024) & (p.textureHeight * 2 - 1);
        c.clamp = wms | wmt << 2 | minu << 4 | maxu << 14 | minv << 24 | maxv << 34;
    }

    void randomiseVertex(GSVertex& v, const GSPrimitive& p) {
        v.r = uint8_t(random());
        v.g = uint8_t(random());
        v.b = uint8_t(random());
        v.a = uint8_t(random());
        v.fog = uint8_t(random());
        v.z = next(4) == 0 ? double(random()) : double(next(1u << 25));  // some above 24 bits
        const uint32_t spanU = p.textureWidth * 16u * 3, spanV = p.textureHeight * 16u * 3;
        v.u = uint16_t(next(spanU));
        v.v = uint16_t(next(spanV));
        v.s = uniform(-1.5f, 2.5f);
        v.t = uniform(-1.5f, 2.5f);
        static const float kQs[] = {1.0f, 1.0f, 0.5f, 2.0f, 0.0f, 1e-9f, -1.0f};
        v.q = next(4) == 0 ? kQs[next(7)] : uniform(0.6f, 1.6f);
    }

    // Shape 0: an ordinary triangle; 1: a sliver of doubled area near 0.001;
    // 2: a large one with a nearly level edge. The shared-edge partner is made
    // by sharedEdgePartner.
    void placeVertices(GSPrimitive& p, uint32_t shape) {
        const float ox = float(p.context.ofx >> 4), oy = float(p.context.ofy >> 4);
        const float cx = uniform(-10.0f, kWidth + 10.0f), cy = uniform(-10.0f, kHeight + 10.0f);
        GSVertex* v = p.vertices;
        if (shape == 2) {
            // Large, with a nearly level edge: vertices up to 4000 pixels out,
            // two of them less than a pixel apart in y.
            const float far = 4000.0f;
            v[0].x = coordinate(cx - far, cx + far) + ox;
            v[0].y = coordinate(cy - 60.0f, cy + 60.0f) + oy;
            v[1].x = coordinate(cx - far, cx + far) + ox;
            v[1].y = v[0].y + coordinate(-0.9f, 0.9f);
            v[2].x = coordinate(cx - far, cx + far) + ox;
            v[2].y = coordinate(cy - far, cy + far) + oy;
            if (next(2)) std::swap(v[next(2)], v[2]);
            return;
        }
        if (shape == 0) {
            for (int i = 0; i < 3; ++i) {
                v[i].x = coordinate(cx - 40.0f, cx + 40.0f) + ox;
                v[i].y = coordinate(cy - 40.0f, cy + 40.0f) + oy;
            }
            return;
        }
        // A long thin triangle: vertex 2 lies off the line through 0 and 1 by
        // area / length, so that the doubled area is the chosen one.
        const float x0 = uniform(cx - 40.0f, cx + 40.0f), y0 = uniform(cy - 30.0f, cy + 30.0f);
        const float x1 = uniform(cx - 40.0f, cx + 40.0f), y1 = uniform(cy - 30.0f, cy + 30.0f);
        const float dx = x1 - x0, dy = y1 - y0, length = std::sqrt(dx * dx + dy * dy);
        if (length < 1.0f) return placeVertices(p, 0);
        const float along = uniform(-0.2f, 1.2f);
        const float area = uniform(0.0011f, 0.004f) * (next(2) ? 1.0f : -1.0f);
        const float off = area / length;
        v[0].x = x0 + ox;
        v[0].y = y0 + oy;
        v[1].x = x1 + ox;
        v[1].y = y1 + oy;
        v[2].x = x0 + along * dx - dy / length * off + ox;
        v[2].y = y0 + along * dy + dx / length * off + oy;
    }

    // The triangle on the other side of edge 0-1 (its vertices in either order).
    GSPrimitive sharedEdgePartner(const GSPrimitive& p) {
        GSPrimitive q = p;
        const GSVertex* v = p.vertices;
        const float mx = (v[0].x + v[1].x) * 0.5f, my = (v[0].y + v[1].y) * 0.5f;
        q.vertices[2].x = std::floor((2.0f * mx - v[2].x + uniform(-6.0f, 6.0f)) * 16.0f) / 16.0f;
        q.vertices[2].y = std::floor((2.0f * my - v[2].y + uniform(-6.0f, 6.0f)) * 16.0f) / 16.0f;
        randomiseVertex(q.vertices[2], q);
        if (next(2)) std::swap(q.vertices[0], q.vertices[1]);
        return q;
    }
};

std::string describe(const GSPrimitive& p, int64_t at) {
    const GSVertex* v = p.vertices;
    return "psm " + std::to_string(p.context.tex0.psm) + " iip " + std::to_string(p.prim.iip) + " fst " +
           std::to_string(p.prim.fst) + " bilinear " + std::to_string(p.linearFilter) + " ztst " +
           std::to_string((p.context.test >> 17) & 3) + " zpsm " + std::to_string(p.context.zPsm) + " frame " +
           std::to_string(p.context.framePsm) + " at byte " + std::to_string(at) + " vertices (" +
           std::to_string(v[0].x) + "," + std::to_string(v[0].y) + ") (" + std::to_string(v[1].x) + "," +
           std::to_string(v[1].y) + ") (" + std::to_string(v[2].x) + "," + std::to_string(v[2].y) + ")";
}

TEST_F(GSTriangleDrawerTest, GeneralLoopEqualsTheReferenceInEveryByte) {
    state->generalPathOnly = 1;
    GSTexturePageCache bandCache, referenceCache;
    RandomTriangles random(20261219);
    const std::vector<uint8_t> start = vram;
    std::vector<uint8_t> reference = vram;
    uint64_t drawn = 0;
    for (const uint8_t psm : kTextureFormats) {
        for (uint32_t combination = 0; combination < 2 * 2 * 2 * 4 * 4; ++combination) {
            GSPrimitive p = base();
            random.randomiseState(p);
            p.context.tex0.psm = psm;
            p.prim.iip = combination & 1;
            p.prim.fst = (combination >> 1) & 1;
            p.linearFilter = (combination >> 2) & 1;
            p.context.test = (p.context.test & ~(uint64_t(3) << 17)) | uint64_t((combination >> 3) & 3) << 17;
            p.context.zPsm = kDepthFormats[(combination >> 5) & 3];
            for (GSVertex& v : p.vertices) random.randomiseVertex(v, p);
            // 0, 1, 2: ordinary, sliver or large; 3: a shared-edge pair.
            const uint32_t shape = random.next(4);
            random.placeVertices(p, shape == 3 ? 0 : shape);
            // Half of the draws read texels through a page cache, on both sides.
            const bool cached = random.next(2) != 0;
            state->pageCache = cached ? &bandCache : nullptr;
            std::vector<GSPrimitive> draws{p};
            if (shape == 3) draws.push_back(random.sharedEdgePartner(p));
            for (const GSPrimitive& d : draws) {
                drawReference(reference, d, cached ? &referenceCache : nullptr);
                drawBand(d, *state);
                const int64_t at = firstDifference(vram, reference);
                ASSERT_EQ(at, -1) << describe(d, at);
                ++drawn;
            }
        }
    }
    EXPECT_TRUE(vram == reference);
    EXPECT_GT(drawn, 1792u);
    // The draws changed much of the frame and depth buffers.
    size_t changed = 0;
    for (size_t i = 0; i < size_t(kWrittenPages) * kGSPageBytes; ++i) {
        changed += vram[i] != start[i];
        changed += vram[kDepthPage * kGSPageBytes + i] != start[kDepthPage * kGSPageBytes + i];
    }
    EXPECT_GT(changed, size_t(kWrittenPages) * kGSPageBytes / 2);
}

// A long edge less than a pixel high: across a row its weight changes by far
// less than its rounding, so the span must allow for that rounding to hold
// every pixel the reference covers.
TEST_F(GSTriangleDrawerTest, NearlyLevelLongEdgeKeepsTheReferencePixels) {
    state->generalPathOnly = 1;
    GSPrimitive p = base();
    p.context.framePsm = kPSMCT32;
    p.context.tex0.psm = kPSMT8H;
    p.context.tex0.tfx = 0;
    p.prim.iip = 1;
    for (uint32_t ofx = 0; ofx < 4; ++ofx) {
        for (uint32_t ofy = 0; ofy < 4; ++ofy) {
            p.context.ofx = uint16_t(ofx * 16);
            p.context.ofy = uint16_t(ofy * 16);
            p.vertices[0] = vertex(506.25f, 7.942036f, 1000);
            p.vertices[1] = vertex(-456.1875f, 7.629536f, 2000);
            p.vertices[2] = vertex(2383.875f, 3180.75f, 3000);
            for (int i = 0; i < 3; ++i) {
                p.vertices[i].r = p.vertices[i].a = uint8_t(0x40 * i + 0x30);
                p.vertices[i].u = uint16_t(i * 512);
            }
            std::vector<uint8_t> reference = vram;
            drawReference(reference, p);
            drawBand(p, *state);
            ASSERT_EQ(firstDifference(vram, reference), -1) << "offset " << ofx << ", " << ofy;
        }
    }
}

// The per-pixel arithmetic that the reference and the drawers share.
TEST(GSTrianglePixel, CoverageDepthAndTexelReads) {
    using namespace gs_detail;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // On an edge and just inside the bias: covered; beyond it or NaN: not.
    EXPECT_TRUE(triangleCovers({0.0f, 0.5f, 0.5f}));
    EXPECT_TRUE(triangleCovers({-0.0001f, 0.5f, 0.5001f}));
    EXPECT_FALSE(triangleCovers({-0.00011f, 0.5f, 0.50011f}));
    EXPECT_FALSE(triangleCovers({0.5f, nan, 0.5f}));

    // Depth in double: 0.5 added, truncated, saturated to 32 bits (below 0
    // gives 0, as the reference's pixel depth always has).
    struct DepthCase {
        float l0, l1;
        double z0, z1, z2;
        uint32_t expected;
    };
    const DepthCase depths[] = {
        {1, 0, 16777216.6, 0, 0, 16777217u},
        {0, 0, 0, 0, 0x7FFFFFFF, 0x7FFFFFFFu},
        {0.5f, 0.5f, 100, 300, 7, 200u},
        {0, 0, 0, 0, -1.5, 0u},
        {0, 1, 0, 5e9, 0, 0xFFFFFFFFu},
    };
    for (const DepthCase& c : depths) {
        EXPECT_EQ(triangleDepth({c.l0, c.l1, (1.0f - c.l0) - c.l1}, c.z0, c.z1, c.z2), c.expected) << c.z0;
    }

    // Pixel (0, 0) of a right triangle from (0, 0), (16, 0), (0, 16).
    GSVertex v[3];
    v[1].x = 16;
    v[2].y = 16;
    const TrianglePlane plane = trianglePlane(v, 0, 0);
    const TriangleWeights w = triangleWeightsAt(plane, triangleRowTerms(plane, 0), 0);
    EXPECT_EQ(w.l1, 1.0f / 32.0f);
    EXPECT_EQ(w.l2, 1.0f / 32.0f);
    EXPECT_EQ(w.l0, 1.0f - 2.0f / 32.0f);

    // Texel reads: one for nearest and for a bilinear sample at a texel
    // centre, else four in the order (u0 v0) (u1 v0) (u0 v1) (u1 v1), wrapped.
    TriangleTexture texture;
    texture.width = texture.height = 16;
    std::vector<uint32_t> reads;
    auto fetch = [&](uint32_t u, uint32_t tv) {
        reads.push_back(u << 16 | tv);
        return 0x10101010u * uint32_t(reads.size());
    };
    EXPECT_EQ(sampleTriangleTexelSpace(texture, -1.2f, 3.7f, fetch), 0x10101010u);
    EXPECT_EQ(reads, std::vector<uint32_t>{15u << 16 | 3});  // -1.2 truncates to -1, REPEAT gives 15
    texture.bilinear = 1;
    reads.clear();
    sampleTriangleTexelSpace(texture, 3.5f, 7.5f, fetch);
    EXPECT_EQ(reads, std::vector<uint32_t>{3u << 16 | 7});
    reads.clear();
    sampleTriangleTexelSpace(texture, 0.2f, 7.5f, fetch);  // fu = 179, fv = 0: still four reads
    EXPECT_EQ(reads, (std::vector<uint32_t>{15u << 16 | 7, 0u << 16 | 7, 15u << 16 | 8, 0u << 16 | 8}));
}

// Every case of the choice, and the generalPathOnly and compare-mode overrides.
TEST(GSTrianglePathChoice, VariantNumberOrGeneralLoop) {
    using gs_detail::chooseTrianglePath;
    using gs_detail::kTriangleComparisonPath;
    using gs_detail::kTriangleGeneralPath;
    struct Case {
        uint8_t ct32, date, fge;
        uint32_t fbmsk;
        uint8_t z24, zmsk, ate, abe;
        uint32_t expected;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 1, 0, 1, 1, 7},
        {1, 0, 0, 0, 1, 0, 0, 0, 4},
        {1, 0, 0, 0, 1, 0, 1, 0, 6},
        {1, 0, 0, 0, 1, 1, 0, 1, 1},
        {1, 0, 0, 0, 0, 1, 1, 0, 2},   // a PSMZ16 buffer that is not written
        {1, 0, 0, 0, 0, 1, 1, 1, 3},
        {1, 0, 0, 0, 0, 1, 0, 0, 0},
        {1, 0, 0, 0, 0, 0, 0, 0, kTriangleGeneralPath},  // PSMZ16 written
        {1, 1, 0, 0, 1, 0, 0, 0, kTriangleGeneralPath},  // DATE
        {1, 0, 1, 0, 1, 0, 0, 0, kTriangleGeneralPath},  // fog
        {1, 0, 0, 1, 1, 1, 0, 0, kTriangleGeneralPath},  // FBMSK
        {0, 0, 0, 0, 1, 1, 0, 0, kTriangleGeneralPath},  // a PSMCT24 or PSMCT16 frame
    };
    for (const Case& c : cases) {
        GSDrawState s;
        s.frameIsCT32 = c.ct32;
        s.date = c.date;
        s.fge = c.fge;
        s.frameMask = c.fbmsk;
        s.zIsZ24 = c.z24;
        s.zmsk = c.zmsk;
        s.ate = c.ate;
        s.abe = c.abe;
        EXPECT_EQ(chooseTrianglePath(s), c.expected) << int(c.ct32) << int(c.date) << int(c.fge) << c.fbmsk
                                                     << int(c.z24) << int(c.zmsk) << int(c.ate) << int(c.abe);
        s.generalPathOnly = 1;
        EXPECT_EQ(chooseTrianglePath(s), kTriangleGeneralPath);
        s.verification = 1;  // the compare mode wins over everything
        EXPECT_EQ(chooseTrianglePath(s), kTriangleComparisonPath);
    }
}

// The depth test of the drawer on one pixel: ZTST by the unsigned comparison,
// PSMZ24 inline without its top byte, other formats through their reader.
TEST_F(GSTriangleDrawerTest, DepthStageCases) {
    struct Case {
        uint8_t zpsm, ztst;
        uint32_t stored, z;
        bool passes;
    };
    const Case cases[] = {
        {kPSMZ24, 0, 0, 5, false},                  // NEVER
        {kPSMZ24, 1, 0xFFFFFF, 0, true},            // ALWAYS, whatever is stored
        {kPSMZ24, 2, 0xAB000123, 0x123, true},      // top byte ignored: equal passes GEQUAL
        {kPSMZ24, 3, 0xAB000123, 0x123, false},     // and fails GREATER
        {kPSMZ24, 3, 0xFFFFFF, 0x01000005, true},   // the whole 32-bit depth is compared
        {kPSMZ32, 2, 0x80000000, 0x7FFFFFFF, false},  // unsigned
        {kPSMZ32, 3, 0x7FFFFFFF, 0x80000000, true},
        {kPSMZ16, 2, 0xFFFF, 0x00012345, true},
        {kPSMZ16S, 3, 0x1234, 0x1234, false},
        {51, 3, 0xFFFF, 1, true},                   // no depth format: reads as 0
        {51, 3, 0xFFFF, 0, false},
    };
    for (const Case& c : cases) {
        GSPrimitive p = base();
        p.context.zPsm = c.zpsm;
        p.context.test = uint64_t(c.ztst) << 17;
        GSDrawState s;
        GSCpuBackend::compileDrawContext(s, p.context, p, clut, 1);
        s.localMemory = vram.data();
        GSPixelAccess::writer(c.zpsm == 51 ? uint32_t(kPSMZ32) : c.zpsm)(vram.data(), kDepthPage * 32, 2, 70, 37, c.stored);
        if (c.zpsm == kPSMZ24) GSPixelAccess::writeZ32(vram.data(), kDepthPage * 32, 2, 70, 37, c.stored);
        GSSpanState span;
        GSCpuBackend::initSpanState(span, s);
        GSRowState row;
        GSCpuBackend::initRowState(row, span, 37);
        EXPECT_EQ(gs_detail::fastDepthPasses(span, row, 70, c.z), c.passes)
            << "zpsm " << int(c.zpsm) << " ztst " << int(c.ztst) << " stored " << c.stored << " z " << c.z;
    }
}

// A triangle behind everything stored writes nothing and reads no texel, on
// whichever loop its state picks; it still counts its spans.
TEST_F(GSTriangleDrawerTest, FullyOccludedTriangleWritesNothing) {
    for (const uint8_t zpsm : kDepthFormats) {
        for (const uint8_t abe : {0, 1}) {
            GSPrimitive p = base();
            p.context.zPsm = zpsm;
            p.context.test = uint64_t(3) << 17 | 1 | uint64_t(2) << 12;  // GREATER; ATE with AFAIL ZB_ONLY
            p.prim.abe = abe;
            p.vertices[0] = vertex(2, 1, 100);
            p.vertices[1] = vertex(120, 5, 100);
            p.vertices[2] = vertex(30, 60, 100);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    GSPixelAccess::writer(zpsm)(vram.data(), kDepthPage * 32, 2, x, y, 0xFFFFFFFFu);
            GSTexturePageCache cache;
            auto s = GSCpuBackend::createThreadScratch();
            s->pageCache = &cache;
            const std::vector<uint8_t> before = vram;
            drawBand(p, *s);
            EXPECT_TRUE(vram == before) << "zpsm " << int(zpsm);
            EXPECT_EQ(cache.tag, GSTexturePageCache::kEmpty);
            EXPECT_GT(s->pixelCounter, 3000u);
        }
    }
}

// A band of eight rows at a time draws what one serial draw does, and counts
// the same pixels.
TEST_F(GSTriangleDrawerTest, BandsOfEightRowsEqualOneSerialDraw) {
    RandomTriangles random(77);
    auto banded = GSCpuBackend::createThreadScratch();
    std::vector<uint8_t> start, serial;
    for (int n = 0; n < 300; ++n) {
        GSPrimitive p = base();
        random.randomiseState(p);
        p.context.tex0.psm = kTextureFormats[random.next(std::size(kTextureFormats))];
        p.context.zPsm = kDepthFormats[random.next(4)];
        p.context.test |= uint64_t(random.next(4)) << 17;
        p.prim.iip = random.next(2);
        p.prim.fst = random.next(2);
        p.linearFilter = random.next(2);
        for (GSVertex& v : p.vertices) random.randomiseVertex(v, p);
        random.placeVertices(p, random.next(2));
        start = vram;
        state->pixelCounter = banded->pixelCounter = 0;
        drawBand(p, *state);
        serial = vram;
        vram = start;
        for (int32_t top = 0; top < kHeight + 64; top += 8) drawBand(p, *banded, top, top + 7);
        ASSERT_EQ(firstDifference(vram, serial), -1) << describe(p, firstDifference(vram, serial));
        ASSERT_EQ(banded->pixelCounter, state->pixelCounter) << n;
    }
}

// Row counting: every visited column of a row's span counts, covered or not;
// NEVER draws nothing and counts the same; a triangle whose box lies beside
// the scissor counts and draws nothing.
TEST_F(GSTriangleDrawerTest, PixelCounterAndEmptyDraws) {
    GSPrimitive p = base();
    p.vertices[0] = vertex(0, 0, 0);
    p.vertices[1] = vertex(16, 0, 0);
    p.vertices[2] = vertex(0, 16, 0);
    drawBand(p, *state);
    const uint64_t counted = state->pixelCounter;
    // Rows 0-16; row y covers 16 - y columns, and the margin adds at most two.
    EXPECT_GE(counted, 136u);
    EXPECT_LE(counted, 136u + 2 * 17 + 1);

    const std::vector<uint8_t> before = vram;
    p.context.test = 0;  // NEVER
    state->pixelCounter = 0;
    drawBand(p, *state);
    EXPECT_TRUE(vram == before);
    EXPECT_EQ(state->pixelCounter, counted);

    // Entirely right of a scissor that ends at column 20: nothing, not even
    // the scissor's edge column.
    p.context.test = uint64_t(1) << 17;
    p.context.scax1 = 20;
    // Its gradients are so small that column 20's centre, half a pixel
    // outside, is within the coverage bias.
    p.vertices[0] = vertex(21, 0, 0);
    p.vertices[1] = vertex(60000, 0, 0);
    p.vertices[2] = vertex(21, 60000, 0);
    state->pixelCounter = 0;
    drawBand(p, *state);
    EXPECT_TRUE(vram == before);
    EXPECT_EQ(state->pixelCounter, 0u);
}

}  // namespace
