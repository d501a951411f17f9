// The textured sprite drawers: serially drawn sprites (shade families) equal
// the reference rasterizer's; the column-table families (writer and inline)
// equal their shade family; long rows, bands, the generic instance, the path
// and family choices, the pixel count and which loads a family makes.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "renderer/colour_word.h"
#include "renderer/cpu_backend.h"
#include "renderer/pixel_ops.h"
#include "renderer/reference_rasterizer.h"
#include "renderer/sprite_drawer.h"
#include "renderer/sprite_fragment.h"
#include "renderer/sprite_sampling.h"
#include "sprite_cases.h"
#include "tests/renderer/band_draw.h"

namespace {

using namespace sprite_cases;
using gs_detail::SpritePath;

std::string describe(const GSPrimitive& p) {
    const GSContextRegisters& c = p.context;
    std::ostringstream out;
    out << "tpsm " << int(c.tex0.psm) << " lin " << int(p.linearFilter) << " fst " << int(p.prim.fst) << " tfx "
        << int(c.tex0.tfx) << " tcc " << int(c.tex0.tcc) << " clamp 0x" << std::hex << c.clamp << " test 0x" << c.test
        << " alpha 0x" << c.alpha << " fbmsk 0x" << c.fbmsk << std::dec << " fpsm " << int(c.framePsm) << " zpsm "
        << int(c.zPsm) << " zmsk " << int(c.zmsk) << " abe " << int(p.prim.abe) << " fge " << int(p.prim.fge)
        << " pabe " << int(p.pabe) << " fba " << c.fba << " tbp0 " << c.tex0.tbp0 << " tbw " << int(c.tex0.tbw)
        << " size " << p.textureWidth << "x" << p.textureHeight << " v0 (" << p.vertices[0].x << "," << p.vertices[0].y
        << ") v1 (" << p.vertices[1].x << "," << p.vertices[1].y << ")";
    return out.str();
}

std::vector<uint8_t> seededVram() {
    static const std::vector<uint8_t> seeded = [] {
        std::vector<uint8_t> vram(kGSVramBytes);
        std::mt19937 fill(41);
        for (size_t i = 0; i < vram.size(); i += 4) {
            const uint32_t word = uint32_t(fill());
            std::memcpy(&vram[i], &word, 4);
        }
        // Depth words of a few small values under a random top byte, so that
        // sprite depths often equal the stored ones.
        for (size_t i = size_t(kDepthPage) * kGSPageBytes; i < size_t(kDepthPage + 4) * kGSPageBytes; i += 4) {
            const uint32_t word = (uint32_t(fill()) & 0xFF000000u) | (uint32_t(fill()) % 4) * 0x100u;
            std::memcpy(&vram[i], &word, 4);
        }
        return vram;
    }();
    return seeded;
}

// The first frame or depth byte where two VRAM images differ, or -1.
int64_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return vektest::firstDifferingByte(a, b, {kFramePage, kDepthPage}, 4);
}

class SpriteDrawerTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildSwizzleTables();
        std::mt19937 fill(5);
        for (uint16_t& entry : clut) entry = uint16_t(fill());
        bandBackend.attachVram(band.data(), kGSVramBytes);
    }

    // The band rasterizer over rows firstRow to lastRow into `band`.
    void drawBand(const GSPrimitive& p, GSDrawState& state, int32_t firstRow = 0, int32_t lastRow = 0x100000) {
        vektest::drawBandRows(bandBackend, p, state, clut, firstRow, lastRow);
    }
    void drawReference(const GSPrimitive& p, GSTexturePageCache* cache) {
        vektest::drawReferenceInto(reference, p, clut, cache);
    }

    std::vector<uint8_t> band = seededVram();
    std::vector<uint8_t> reference = seededVram();
    uint16_t clut[512] = {};
    GSCpuBackend bandBackend;
};

// For every format, nearest and bilinear, UV and STQ, plain and full states:
// a sprite drawn serially (through the page cache) or as the compare mode's
// reference-only drawing equals the reference rasterizer's, frame and depth.
TEST_F(SpriteDrawerTest, SerialShadeFamiliesEqualTheReference) {
    CaseMaker maker(20261219);
    auto serial = GSCpuBackend::createThreadScratch();
    auto referenceOnly = GSCpuBackend::createThreadScratch();
    referenceOnly->verification = 1;
    GSTexturePageCache serialCache, referenceCache;
    serial->pageCache = &serialCache;
    std::vector<uint8_t> formats(std::begin(kOwnFormats), std::end(kOwnFormats));
    formats.insert(formats.end(), std::begin(kGenericFormats), std::end(kGenericFormats));
    int n = 0, drawn = 0;
    for (const uint8_t psm : formats) {
        for (int variant = 0; variant < 8; ++variant) {
            for (int k = 0; k < 16; ++k, ++n) {
                const GSPrimitive p = maker.make(psm, variant & 1, variant & 2, variant & 4);
                const bool cached = n % 3 != 0;
                const uint64_t before = serial->pixelCounter + referenceOnly->pixelCounter;
                const std::vector<uint8_t> frameBefore(band.begin(), band.begin() + 4 * kGSPageBytes);
                drawBand(p, cached ? *serial : *referenceOnly);
                drawn += std::memcmp(frameBefore.data(), band.data(), frameBefore.size()) != 0;
                drawReference(p, cached ? &referenceCache : nullptr);
                EXPECT_EQ(serial->pixelCounter + referenceOnly->pixelCounter, before);  // shade families count nothing
                const int64_t at = firstDifference(band, reference);
                ASSERT_EQ(at, -1) << "case " << n << (cached ? " cached " : " reference-only ") << describe(p);
            }
        }
    }
    EXPECT_GT(drawn, n / 3);  // a good share of the sprites change the frame
}

// Every writer and inline family equals its path's shade family on the same
// state, over the blend, FBMSK, FBA and PABE cases; the column-table families
// count the clipped rectangle.
TEST_F(SpriteDrawerTest, ColumnTableFamiliesEqualTheirShadeFamily) {
    CaseMaker maker(7);
    auto columns = GSCpuBackend::createThreadScratch();
    auto shade = GSCpuBackend::createThreadScratch();
    shade->verification = 1;
    GSCpuBackend shadeBackend;
    shadeBackend.attachVram(reference.data(), kGSVramBytes);
    int counted = 0;
    for (int n = 0; n < 1200; ++n) {
        const uint8_t psm = n % 4 == 3 ? kGenericFormats[n / 4 % 8] : kOwnFormats[n % 8];
        const GSPrimitive p = maker.make(psm, n % 2, n / 2 % 2, n / 8 % 2);
        shadeBackend.drawPrimitiveBand(p.context, p, 0, *shade, 0, 0x100000, clut, 1, nullptr);
        const uint64_t before = columns->pixelCounter;
        drawBand(p, *columns);
        ASSERT_EQ(firstDifference(band, reference), -1)
            << "case " << n << " path " << int(gs_detail::spritePathFor(*columns)) << " " << describe(p);
        counted += columns->pixelCounter != before;
    }
    EXPECT_EQ(shade->pixelCounter, 0u);
    EXPECT_GT(counted, 600);  // the sprites inside the scissor took a column-table family
}

// A clipped row of 2,048 pixels takes the column-table pair, one of 2,049 the
// shade family; the columns they share are drawn alike.
TEST_F(SpriteDrawerTest, RowsOf2048And2049PixelsAgree) {
    CaseMaker maker(3);
    for (int n = 0; n < 8; ++n) {
        GSPrimitive p = maker.make(kOwnFormats[n], n % 2, n / 2 % 2, n / 4 % 2);
        p.context.fbw = 33;  // 2,112 pixels
        p.context.zbp = 128;
        p.context.scax0 = 0;
        p.context.scax1 = 2047;
        p.context.tex0.tbp0 = 180 * 32 + (p.context.tex0.tbp0 & 31);  // clear of the frame and depth pages
        const int32_t left = -3, top = 5, width = 2100, height = 2;
        std::vector<uint8_t> wide = band;
        for (const int32_t lastColumn : {2047, 2048}) {
            std::vector<uint8_t>& memory = lastColumn == 2047 ? band : wide;
            GSDrawState state;
            GSCpuBackend::compileDrawContext(state, p.context, p, clut, 1);
            state.localMemory = memory.data();
            state.textureSource = memory.data();
            state.clut = clut;
            GSCpuBackend::drawTexturedSprite(state, p, 0, top, lastColumn, top + height - 1, left, top, width, height);
            EXPECT_EQ(state.pixelCounter, lastColumn == 2047 ? 2048u * height : 0u);
        }
        const GSPixelRead read = GSPixelAccess::reader(p.context.framePsm);
        const GSPixelRead readDepth = GSPixelAccess::reader(p.context.zPsm);
        for (uint32_t y = top; y < uint32_t(top + height); ++y) {
            for (uint32_t x = 0; x < 2048; ++x) {
                ASSERT_EQ(read(band.data(), 0, 33, x, y), read(wide.data(), 0, 33, x, y))
                    << "case " << n << " (" << x << "," << y << ") " << describe(p);
                ASSERT_EQ(readDepth(band.data(), 128 * 32, 33, x, y), readDepth(wide.data(), 128 * 32, 33, x, y))
                    << "case " << n << " (" << x << "," << y << ") " << describe(p);
            }
        }
    }
}

// A sprite drawn as bands of 8 rows equals one call over all its rows, for the
// column-table families and the shade families.
TEST_F(SpriteDrawerTest, BandsOfEightRowsEqualOneCall) {
    CaseMaker maker(11);
    // The drawers write only the frame and depth pages: those are kept and put back.
    const size_t frameBytes = 4 * size_t(kGSPageBytes);
    auto pages = [&](const std::vector<uint8_t>& memory) {
        std::vector<uint8_t> kept(memory.begin(), memory.begin() + frameBytes);
        const auto depth = memory.begin() + size_t(kDepthPage) * kGSPageBytes;
        kept.insert(kept.end(), depth, depth + frameBytes);
        return kept;
    };
    auto restore = [&](const std::vector<uint8_t>& kept) {
        std::memcpy(band.data(), kept.data(), frameBytes);
        std::memcpy(band.data() + size_t(kDepthPage) * kGSPageBytes, kept.data() + frameBytes, frameBytes);
    };
    int drawn = 0;
    for (int n = 0; n < 240; ++n) {
        GSPrimitive p = maker.make(n % 3 == 2 ? kGenericFormats[n % 5] : kOwnFormats[n % 8], n % 2, n / 2 % 2, n / 4 % 2);
        p.vertices[1].y = p.vertices[0].y + float(int(n % 41) - 20);  // up to 20 rows either way
        auto state = GSCpuBackend::createThreadScratch();
        state->verification = uint8_t(n / 8 % 2);
        const std::vector<uint8_t> start = pages(band);
        for (int32_t first = -8; first < kFrameHeight + 8; first += 8) drawBand(p, *state, first, first + 7);
        const std::vector<uint8_t> banded = pages(band);
        restore(start);
        drawBand(p, *state);
        ASSERT_TRUE(pages(band) == banded) << "case " << n << " " << describe(p);
        drawn += banded != start;
    }
    EXPECT_GT(drawn, 100);
}

// The generic drawer draws every texel of a format that has none as
// 0xFFFF00FF, nearest and bilinear, serially and in the column-table
// families, and neither fills nor reads the page cache.
TEST_F(SpriteDrawerTest, GenericDrawerDrawsMagentaForFormatsWithoutTexels) {
    CaseMaker maker(13);
    for (const uint8_t psm : {uint8_t(3), uint8_t(45), uint8_t(63)}) {
        for (int variant = 0; variant < 4; ++variant) {
            GSPrimitive p = maker.make(psm, true, variant & 1, variant & 2);
            p.context.framePsm = kPSMCT32;
            p.context.fbmsk = 0;
            p.context.fba = 0;
            p.context.test = uint64_t(1) << 17;  // ALWAYS
            p.context.tex0.tfx = 1;              // DECAL
            p.context.tex0.tcc = 1;
            p.context.scax0 = p.context.scay0 = 0;
            p.context.scax1 = kFrameWidth - 1;
            p.context.scay1 = kFrameHeight - 1;
            p.prim.abe = 0;
            p.context.ofx = p.context.ofy = 0;
            p.vertices[0].x = 2;
            p.vertices[0].y = 3;
            p.vertices[1].x = 12;
            p.vertices[1].y = 9;
            GSTexturePageCache cache;
            std::memset(cache.page, 0x5A, sizeof(cache.page));
            cache.tag = 7 * kGSPageBytes;
            auto state = GSCpuBackend::createThreadScratch();
            state->pageCache = variant & 1 ? &cache : nullptr;
            drawBand(p, *state);
            for (uint32_t y = 3; y < 9; ++y)
                for (uint32_t x = 2; x < 12; ++x)
                    ASSERT_EQ(GSPixelAccess::readCT32(band.data(), 0, 2, x, y), kGSMissingTexel)
                        << "psm " << int(psm) << " variant " << variant << " (" << x << "," << y << ")";
            EXPECT_EQ(cache.tag, 7 * kGSPageBytes);
            EXPECT_EQ(cache.page[100], 0x5A);
        }
    }
}

TEST(SpriteDrawerChoice, PathFollowsTheStagesTheSpriteNeeds) {
    struct Case {
        uint8_t zmsk, ate, date, fge, framePsm, abe;
        SpritePath path;
    };
    const Case cases[] = {
        {1, 0, 0, 0, kPSMCT32, 1, SpritePath::plain32Blend}, {1, 0, 0, 0, kPSMCT32, 0, SpritePath::plain32},
        {1, 0, 0, 0, kPSMCT24, 1, SpritePath::plain32Blend}, {1, 0, 0, 0, kPSMCT24, 0, SpritePath::plain32},
        {1, 0, 0, 0, kPSMCT16, 1, SpritePath::plain16Blend}, {1, 0, 0, 0, kPSMCT16, 0, SpritePath::plain16},
        {1, 0, 0, 0, kPSMCT16S, 0, SpritePath::full},        {1, 0, 0, 0, kPSMZ32, 0, SpritePath::full},
        {0, 0, 0, 0, kPSMCT32, 0, SpritePath::full},         {1, 1, 0, 0, kPSMCT32, 0, SpritePath::full},
        {1, 0, 1, 0, kPSMCT16, 1, SpritePath::full},         {1, 0, 0, 1, kPSMCT24, 1, SpritePath::full},
        {1, 0, 0, 0, kPSMCT32, 2, SpritePath::plain32},  // ABE counts only as 1
    };
    for (const Case& c : cases) {
        GSDrawState state;
        state.zmsk = c.zmsk;
        state.ate = c.ate;
        state.date = c.date;
        state.fge = c.fge;
        state.framePsm = c.framePsm;
        state.abe = c.abe;
        EXPECT_EQ(gs_detail::spritePathFor(state), c.path)
            << int(c.zmsk) << int(c.ate) << int(c.date) << int(c.fge) << " psm " << int(c.framePsm) << " abe "
            << int(c.abe);
    }
}

TEST(SpriteDrawerChoice, ColumnTablesOnlyWithoutCacheForRowsThatFitAndNotReferenceOnly) {
    GSTexturePageCache cache;
    struct Case {
        bool cache;
        uint8_t referenceOnly;
        int32_t first, last;
        bool columns;
    };
    const Case cases[] = {
        {false, 0, 0, 0, true},        {false, 0, 0, 2047, true},   {false, 0, 0, 2048, false},
        {false, 0, -5, 2042, true},    {false, 0, 10, 3, true},     {true, 0, 0, 0, false},
        {false, 1, 0, 0, false},       {false, 0, INT32_MIN, INT32_MAX, false},
    };
    for (const Case& c : cases) {
        GSDrawState state;
        state.pageCache = c.cache ? &cache : nullptr;
        state.verification = c.referenceOnly;
        EXPECT_EQ(gs_detail::spriteTakesColumnTable(state, c.first, c.last), c.columns) << c.first << ".." << c.last;
    }
}

// A plain path's span state equals, field by field, the one the full path
// fills from the same draw context.
TEST(SpriteDrawerChoice, PlainPathsHandOnTheFullPathsSpanState) {
    CaseMaker maker(17);
    int plainSeen = 0;
    for (int n = 0; n < 200; ++n) {
        const GSPrimitive p = maker.make(kPSMCT32, true, false, true);
        GSDrawState state;
        GSCpuBackend::compileDrawContext(state, p.context, p, nullptr, 0);
        const SpritePath path = gs_detail::spritePathFor(state);
        ASSERT_NE(path, SpritePath::full);
        ++plainSeen;
        GSSpanState full, plain;
        gs_detail::fillSpriteSpanState(full, state, SpritePath::full);
        gs_detail::fillSpriteSpanState(plain, state, path);
        auto fields = [](const GSSpanState& s) {
            return std::vector<uint64_t>{uint64_t(reinterpret_cast<uintptr_t>(s.localMemory)),
                                         s.frameBase, s.frameWidth, s.zBase, s.frameMask, s.framePage, s.zPage, s.test,
                                         s.framePsm, s.afail, s.ztst, s.blendA, s.blendB, s.blendC, s.blendD,
                                         s.blendFix, s.fogR, s.fogG, s.fogB, s.frameIsCT32, s.zIsZ24, s.frameIs16Bit,
                                         s.ate, s.date, s.dateEffective, s.abe, s.pabe, s.fba, s.zmsk, s.fge,
                                         s.frameIsCT24,
                                         uint64_t(reinterpret_cast<uintptr_t>(s.frameReader)),
                                         uint64_t(reinterpret_cast<uintptr_t>(s.frameWriter)),
                                         uint64_t(reinterpret_cast<uintptr_t>(s.zReader)),
                                         uint64_t(reinterpret_cast<uintptr_t>(s.zWriter))};
        };
        EXPECT_EQ(fields(plain), fields(full)) << describe(p);
    }
    EXPECT_EQ(plainSeen, 200);
}

// Counts of texel loads and depth reads, through a generic drawer whose
// fetcher and Z reader count their calls.
uint32_t texelLoads = 0;
uint32_t depthReads = 0;
uint32_t countingTexel(GSDrawState&, uint32_t u, uint32_t v) {
    ++texelLoads;
    return gsColourWord(u * 16, v * 16, 0x40, 0x80);
}
uint32_t countingDepth(const uint8_t*, uint32_t, uint32_t, uint32_t x, uint32_t) {
    ++depthReads;
    return x & 1 ? 0xFFFFFFFFu : 0;  // odd columns hide every sprite
}

TEST_F(SpriteDrawerTest, FamiliesLoadTexelsAndCountPixelsAsTheyShould) {
    GSPrimitive p = CaseMaker(19).make(45, true, false, true);
    p.context.framePsm = kPSMCT32;
    p.context.zPsm = kPSMZ32;
    p.textureWidth = p.textureHeight = 16;
    p.context.clamp = 0;
    // A UV sprite whose size in pixels equals its size in texels: both weights 0.
    p.vertices[0].u = 0;
    p.vertices[0].v = 0;
    p.vertices[1].u = 8 * 16;
    p.vertices[1].v = 4 * 16;
    p.vertices[1].z = 100;
    struct Case {
        uint64_t ztst;
        bool referenceOnly, bilinear;
        uint32_t width;  // 8: weights 0; 16: half-texel steps
        uint32_t loads, depths, counted;
    };
    // 8 x 4 pixels; GEQUAL passes the even columns only.
    const Case cases[] = {
        {0, false, false, 8, 0, 0, 32},   {0, true, false, 8, 32, 0, 0},   {1, false, false, 8, 32, 0, 32},
        {2, false, false, 8, 16, 32, 32}, {2, true, false, 8, 32, 32, 0},  {2, false, true, 8, 16, 32, 32},
        {1, false, true, 16, 4 * 32, 0, 32},
    };
    for (const Case& c : cases) {
        GSDrawState state;
        p.context.test = c.ztst << 17;
        p.linearFilter = c.bilinear;
        p.vertices[1].u = uint16_t(c.width * 16);
        GSCpuBackend::compileDrawContext(state, p.context, p, clut, 1);
        state.localMemory = band.data();
        state.textureSource = band.data();
        state.texelFetcher = countingTexel;
        state.zReader = countingDepth;
        state.verification = c.referenceOnly;
        texelLoads = depthReads = 0;
        GSCpuBackend::drawTexturedSprite(state, p, 0, 0, 7, 3, 0, 0, 8, 4);
        EXPECT_EQ(texelLoads, c.loads) << "ztst " << c.ztst << " reference-only " << c.referenceOnly;
        EXPECT_EQ(depthReads, c.depths) << "ztst " << c.ztst << " reference-only " << c.referenceOnly;
        EXPECT_EQ(state.pixelCounter, c.counted) << "ztst " << c.ztst << " reference-only " << c.referenceOnly;
    }
    // An empty column range counts nothing (rows times a negative width used to
    // wrap around to a huge count).
    GSDrawState state;
    GSCpuBackend::compileDrawContext(state, p.context, p, clut, 1);
    state.localMemory = band.data();
    state.textureSource = band.data();
    GSCpuBackend::drawTexturedSprite(state, p, 5, 0, 4, 3, 0, 0, 8, 4);
    GSCpuBackend::drawTexturedSprite(state, p, 0, 3, 7, 2, 0, 0, 8, 4);
    EXPECT_EQ(state.pixelCounter, 0u);
}

}  // namespace

namespace {

// The bilinear blend in lanes equals its formula channel by channel, for
// every pair of weights and a spread of colours with the extreme channels.
TEST(SpriteBilinearBlend, LanesEqualTheChannelFormulaForEveryWeight) {
    auto formula = [](uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t u, uint32_t v) {
        uint32_t result = 0;
        for (uint32_t shift = 0; shift < 32; shift += 8) {
            auto at = [shift](uint32_t c) { return (c >> shift) & 0xFF; };
            const uint32_t top = (at(c00) * (256 - u) + at(c10) * u + 128) >> 8;
            const uint32_t bottom = (at(c01) * (256 - u) + at(c11) * u + 128) >> 8;
            result |= ((top * (256 - v) + bottom * v + 128) >> 8) << shift;
        }
        return result;
    };
    std::mt19937 random(23);
    const uint32_t extremes[] = {0x00000000u, 0xFFFFFFFFu, 0x00FF00FFu, 0xFF00FF00u};
    for (uint32_t u = 0; u < 256; ++u) {
        for (uint32_t v = 0; v < 256; ++v) {
            const uint32_t c00 = extremes[(u + v) & 3], c11 = extremes[(u ^ v) & 3];
            const uint32_t c10 = uint32_t(random()), c01 = uint32_t(random());
            ASSERT_EQ(gs_detail::blendBilinear(c00, c10, c01, c11, int32_t(u), int32_t(v)),
                      formula(c00, c10, c01, c11, u, v))
                << std::hex << c00 << " " << c10 << " " << c01 << " " << c11 << std::dec << " weights " << u << " " << v;
        }
    }
}

}  // namespace

namespace {

// The inline blend and frame store on the edges of its arithmetic, in the
// inline families and in the shade families alike: one pixel at (0, 0) whose
// colour is the texel (DECAL with TCC 1) over a stored frame pixel.
TEST(SpriteInlineWrite, EdgesOfTheBlendAndTheFrameStore) {
    buildSwizzleTables();
    struct Case {
        const char* what;
        uint8_t framePsm;
        uint32_t stored;  // the frame pixel as stored (16 bits for PSMCT16)
        uint32_t source;  // Cs
        uint8_t abe, a, b, c, d, fix, pabe, fba;
        uint32_t fbmsk;
        uint32_t expected;  // as stored
    };
    const Case cases[] = {
        {"CT24 keeps byte 3", kPSMCT24, 0xAB102030u, 0xFF405060u, 0, 0, 0, 0, 0, 0, 0, 1, 0x00FF0000u, 0xAB105060u},
        {"CT24 Ad is 0x80", kPSMCT24, 0x00102030u, 0x00405060u, 1, 0, 2, 1, 2, 0, 0, 0, 0, 0x00405060u},
        {"CT16 low bits of FBMSK", kPSMCT16, 0x0000u, 0x00F8F8F8u, 0, 0, 0, 0, 0, 0, 0, 0, 0x00070707u, 0x7FFFu},
        {"CT16 FBMSK bit 31", kPSMCT16, 0x8000u, 0x00000000u, 0, 0, 0, 0, 0, 0, 0, 0, 0x80000000u, 0x8000u},
        {"FBMSK all", kPSMCT32, 0x12345678u, 0xFFFFFFFFu, 1, 0, 1, 0, 1, 0, 0, 1, 0xFFFFFFFFu, 0x12345678u},
        {"FBMSK alpha", kPSMCT32, 0x12345678u, 0x9ABCDEF0u, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF000000u, 0x12BCDEF0u},
        {"PABE 0x7F unblended", kPSMCT32, 0x00000000u, 0x7F404040u, 1, 2, 2, 2, 1, 0, 1, 0, 0, 0x7F404040u},
        {"PABE 0x80 blends", kPSMCT32, 0x00000000u, 0x80404040u, 1, 2, 2, 2, 1, 0, 1, 0, 0, 0x80000000u},
        {"rounds down", kPSMCT32, 0x00000000u, 0x00018001u, 1, 2, 0, 2, 0, 1, 0, 0, 0, 0x00007F00u},
        {"factor above 1", kPSMCT32, 0x00000000u, 0x00818064u, 1, 0, 2, 2, 2, 255, 0, 0, 0, 0x00FFFFC7u},
        {"adds and clamps", kPSMCT32, 0x00C01020u, 0x00502010u, 1, 0, 2, 2, 1, 128, 0, 0, 0, 0x00FF3030u},
        {"FBA on CT32", kPSMCT32, 0x00000000u, 0x00112233u, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x80112233u},
        {"FBA on CT16", kPSMCT16, 0x0000u, 0x00000000u, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x8000u},
    };
    std::vector<uint8_t> vram(kGSVramBytes, 0);
    for (const Case& c : cases) {
        for (const uint8_t referenceOnly : {uint8_t(0), uint8_t(1)}) {
            GSPrimitive p;
            p.prim.type = 6;
            p.vertexCount = 2;
            p.prim.tme = 1;
            p.prim.fst = 1;
            p.prim.abe = c.abe;
            p.pabe = c.pabe;
            p.context.fbw = 1;
            p.context.framePsm = c.framePsm;
            p.context.fbmsk = c.fbmsk;
            p.context.fba = c.fba;
            p.context.zmsk = 1;
            p.context.zbp = 64;
            p.context.zPsm = kPSMZ24;
            p.context.test = uint64_t(1) << 17;
            p.context.alpha = uint64_t(c.a) | uint64_t(c.b) << 2 | uint64_t(c.c) << 4 | uint64_t(c.d) << 6 |
                              uint64_t(c.fix) << 32;
            p.context.scax1 = 63;
            p.context.scay1 = 63;
            p.context.tex0.psm = kPSMCT32;
            p.context.tex0.tbp0 = 200 * 32;
            p.context.tex0.tbw = 1;
            p.context.tex0.tfx = 1;
            p.context.tex0.tcc = 1;
            p.vertices[1].x = 1;
            p.vertices[1].y = 1;
            GSPixelAccess::writeCT32(vram.data(), 200 * 32, 1, 0, 0, c.source);
            const GSPixelRead read = GSPixelAccess::reader(c.framePsm);
            GSPixelAccess::writer(c.framePsm)(vram.data(), 0, 1, 0, 0, c.stored);
            if (c.framePsm == kPSMCT24) GSPixelAccess::writeCT32(vram.data(), 0, 1, 0, 0, c.stored);
            GSDrawState state;
            GSCpuBackend::compileDrawContext(state, p.context, p, nullptr, 0);
            state.localMemory = vram.data();
            state.textureSource = vram.data();
            state.verification = referenceOnly;
            GSCpuBackend::drawTexturedSprite(state, p, 0, 0, 0, 0, 0, 0, 1, 1);
            const uint32_t got = c.framePsm == kPSMCT24 ? GSPixelAccess::readCT32(vram.data(), 0, 1, 0, 0)
                                                        : read(vram.data(), 0, 1, 0, 0);
            EXPECT_EQ(got, c.expected) << c.what << (referenceOnly ? " (shade family)" : " (inline family)")
                                       << std::hex << " got 0x" << got;
        }
    }
}

}  // namespace

namespace {

// The inline families' blend in lanes equals gsBlend for every selector and
// every factor, over colours with the extreme channels.
TEST(SpriteInlineWrite, BlendInLanesEqualsTheChannelFormForEveryFactor) {
    std::mt19937 random(29);
    const uint32_t extremes[] = {0x00000000u, 0xFFFFFFFFu, 0x00FF00FFu, 0x7F80017Eu};
    for (uint32_t selectors = 0; selectors < 256; ++selectors) {
        for (uint32_t fix = 0; fix < 256; ++fix) {
            const GSBlendFields sel{uint8_t(selectors & 3), uint8_t((selectors >> 2) & 3),
                                    uint8_t((selectors >> 4) & 3), uint8_t((selectors >> 6) & 3), uint8_t(fix)};
            const uint32_t source = fix % 3 == 0 ? extremes[selectors & 3] : uint32_t(random());
            const uint32_t destination = fix % 5 == 0 ? extremes[fix & 3] : uint32_t(random());
            ASSERT_EQ(gs_detail::blendEveryFactor(sel, source, destination), gsBlend(sel, source, destination))
                << "selectors 0x" << std::hex << selectors << " fix 0x" << fix << " " << source << " " << destination;
        }
    }
}

}  // namespace
