// The texel load of each format with a drawer of its own against the
// reference's raw read and expansion, through a page cache and without one.

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "renderer/cpu_backend.h"
#include "renderer/pixel_ops.h"
#include "renderer/reference_rasterizer.h"
#include "renderer/sprite_sampling.h"
#include "renderer/texel_load.h"
#include "renderer/texture_colour.h"
#include "renderer/triangle_sampling.h"

namespace {

using gs_detail::loadTexelColor;

// The texel load of a format chosen at run time.
uint32_t loadByFormat(uint32_t psm, const GSTexelSampler& sampler, int32_t u, int32_t v) {
    // The switch turns a run-time format into the template argument loadTexelColor needs. The
    // default case loads as kPSMT4HH, so a format outside the eight would be decoded that way
    // without an error; callers must pass one of the eight.
    const uint32_t x = uint32_t(u), y = uint32_t(v);
    switch (psm) {
        case kPSMCT32: return loadTexelColor<kPSMCT32>(sampler, x, y);
        case kPSMCT24: return loadTexelColor<kPSMCT24>(sampler, x, y);
        case kPSMCT16: return loadTexelColor<kPSMCT16>(sampler, x, y);
        case kPSMT8: return loadTexelColor<kPSMT8>(sampler, x, y);
        case kPSMT4: return loadTexelColor<kPSMT4>(sampler, x, y);
        case kPSMT8H: return loadTexelColor<kPSMT8H>(sampler, x, y);
        case kPSMT4HL: return loadTexelColor<kPSMT4HL>(sampler, x, y);
        default: return loadTexelColor<kPSMT4HH>(sampler, x, y);
    }
}

// A sample as a drawer composes it from the pure functions: the sprite rules
// or the triangle rules per axis, the loads, and the blend.
uint32_t drawerSample(const GSDrawState& s, const GSTexelSampler& sampler, bool sprite, float u, float v) {
    using namespace gs_detail;
    const uint32_t psm = s.texturePsm;
    if (sprite) {
        const TexAxisSample su = sampleTexAxis(u, s.bilinear, s.wms, s.textureWidth, s.minu, s.maxu);
        const TexAxisSample sv = sampleTexAxis(v, s.bilinear, s.wmt, s.textureHeight, s.minv, s.maxv);
        const uint32_t c00 = loadByFormat(psm, sampler, su.low, sv.low);
        // With both weights zero a single load is the answer. One non-zero weight is enough to
        // read all four texels, and the order of those reads matters: it decides which page stays
        // in the slot, which SamplesEqualTheReferenceSampling compares with the reference's.
        if (su.weight == 0 && sv.weight == 0) return c00;
        const uint32_t c10 = loadByFormat(psm, sampler, su.high, sv.low);
        const uint32_t c01 = loadByFormat(psm, sampler, su.low, sv.high);
        const uint32_t c11 = loadByFormat(psm, sampler, su.high, sv.high);
        return blendBilinear(c00, c10, c01, c11, su.weight, sv.weight);
    }
    // The index is 64 bits wide so that x0 + 1 and y0 + 1 cannot overflow when a huge coordinate
    // such as 1e20 has put the first texel at an extreme of the 32-bit range. Wrapping brings it
    // back into the texture after the addition, so each neighbour is wrapped on its own.
    auto wrapU = [&](int64_t i) { return wrapTexCoord(i, s.wms, s.textureWidth, s.minu, s.maxu); };
    auto wrapV = [&](int64_t i) { return wrapTexCoord(i, s.wmt, s.textureHeight, s.minv, s.maxv); };
    if (!s.bilinear) return loadByFormat(psm, sampler, wrapU(truncOrMin(u)), wrapV(truncOrMin(v)));
    const TriangleAxis au = triangleBilinearAxis(u), av = triangleBilinearAxis(v);
    const int64_t x0 = au.first, y0 = av.first;
    const uint32_t c00 = loadByFormat(psm, sampler, wrapU(x0), wrapV(y0));
    // The triangle rules carry a flag of their own for the early exit, where the sprite rules
    // compare the weight with zero.
    if (!au.weighted && !av.weighted) return c00;
    const uint32_t c10 = loadByFormat(psm, sampler, wrapU(x0 + 1), wrapV(y0));
    const uint32_t c01 = loadByFormat(psm, sampler, wrapU(x0), wrapV(y0 + 1));
    const uint32_t c11 = loadByFormat(psm, sampler, wrapU(x0 + 1), wrapV(y0 + 1));
    return blendBilinear(c00, c10, c01, c11, au.weight, av.weight);
}

// Random video memory and a random colour table behind one draw state. Each test sets the format,
// base, width and page slot it needs in the state, and then asks the backend for a sampler.
class GSTexelLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The swizzle tables come first because the samplers and the reference reads find their
        // texels through them.
        buildSwizzleTables();
        // The fixed seed gives the same memory and colours on each run, so a failing coordinate
        // can be reproduced.
        std::mt19937 fill(40);
        for (auto& byte : memory) byte = uint8_t(fill());
        for (auto& entry : state.clutTable) entry = fill();
        state.textureSource = memory.data();
        // TA0 and TA1 differ, so an expansion that swaps them gives a wrong alpha. AEM is on, so a
        // black texel is transparent unless bit 15 of a 16-bit texel is set.
        state.texa = GSTexA{0x5A, 1, 0xC3};
    }

    // Compares loadTexelColor with a raw reference read that is then expanded here, over bases,
    // widths and coordinates. It must return void, because FAIL returns from the function it
    // stands in.
    template <uint32_t kPsm>
    void expectEqualToTheReference() {
        // A page is 32 blocks, so 37 is block 5 of page 1, 16352 is the first block of the last
        // page (511 * 32) and 16383 the last block of it. From the last page, larger coordinates
        // run past the end of memory, so both sides must wrap the address alike.
        const uint32_t offsets[] = {0, 1, 37, 16352, 16383};
        // T8 and T4 pages are twice as wide as the width unit, so their stride is half of this: 1
        // becomes 0 and 5 becomes 2.
        const uint32_t widths[] = {0, 1, 2, 5};
        std::vector<uint32_t> coordinates;
        // A step of 11 shares no factor with 64, so these 94 values reach each of the 64 columns
        // or rows of a page that size at least once.
        for (uint32_t c = 0; c < 1024; c += 11) coordinates.push_back(c);
        // Both sides of the page edges at 32, 64 and 128, which the step of 11 mostly misses.
        for (const uint32_t c : {31u, 32u, 63u, 64u, 127u, 128u, 1023u}) coordinates.push_back(c);
        for (const uint32_t tbp0 : offsets) {
            for (const uint32_t tbw : widths) {
                state.texturePsm = kPsm;
                state.textureBase = tbp0;
                state.textureBufferWidth = tbw;
                for (const bool cached : {false, true}) {
                    // A new slot for each combination, so that no page from an earlier base or
                    // format is carried over. The sampler keeps a pointer to it, so the slot has
                    // to live as long as the sampler.
                    GSTexturePageCache slot;
                    state.pageCache = cached ? &slot : nullptr;
                    // The sampler takes its values from the state at this point, so the format,
                    // base, width and slot must be set before it is made.
                    const GSTexelSampler sampler = GSCpuBackend::texelSamplerFor(state);
                    // The reference reads through a slot of its own in both passes, so neither
                    // side can be served by a page the other one loaded.
                    GSTexturePageCache referenceSlot;
                    for (const uint32_t v : coordinates) {
                        for (const uint32_t u : coordinates) {
                            // For the indexed formats the raw value is an index into the colour
                            // table; for the direct ones it is the stored pixel, still without its
                            // TEXA alpha.
                            const uint32_t raw = readTexelSwizzled(referenceSlot, memory.data(), kPsm, tbp0, tbw, u, v);
                            uint32_t expected;
                            if (gsIsClutFormat(kPsm)) {
                                expected = state.clutTable[raw];
                            } else {
                                expected = gsDirectTexelColour(kPsm, raw, state.texa);
                            }
                            const uint32_t loaded = loadTexelColor<kPsm>(sampler, u, v);
                            if (loaded != expected) {
                                // Stops this format at its first mismatch. The return leaves only
                                // this helper, so the test goes on to the next format.
                                FAIL() << "psm " << kPsm << " tbp0 " << tbp0 << " tbw " << tbw << " cached "
                                       << cached << " (" << u << ", " << v << "): " << std::hex << loaded
                                       << " expected " << expected;
                            }
                        }
                    }
                }
            }
        }
    }

    // The size needs parentheses: in braces it would be taken as a list holding one byte, and a
    // member initializer does not allow parentheses directly.
    std::vector<uint8_t> memory = std::vector<uint8_t>(kGSVramBytes);
    GSDrawState state;
};

TEST_F(GSTexelLoadTest, EveryFormatEqualsTheReferenceReadCachedAndDirect) {
    expectEqualToTheReference<kPSMCT32>();
    expectEqualToTheReference<kPSMCT24>();
    expectEqualToTheReference<kPSMCT16>();
    expectEqualToTheReference<kPSMT8>();
    expectEqualToTheReference<kPSMT4>();
    expectEqualToTheReference<kPSMT8H>();
    expectEqualToTheReference<kPSMT4HL>();
    expectEqualToTheReference<kPSMT4HH>();
}

// The reference rasterizer's sampling step equals what a drawer composes from
// the texel loads and the sampling functions, for every format with a drawer,
// nearest and bilinear, sprite and triangle rules, every wrap mode with random
// region bounds, random CLUT registers, and coordinates that include
// negatives, out-of-range values and NaN; the drawer cached and direct.
TEST_F(GSTexelLoadTest, SamplesEqualTheReferenceSampling) {
    std::mt19937 random(1040);
    uint16_t clut[512];
    for (auto& entry : clut) entry = uint16_t(random());
    const uint32_t formats[] = {kPSMCT32, kPSMCT24, kPSMCT16, kPSMT8, kPSMT4, kPSMT8H, kPSMT4HL, kPSMT4HH};
    const uint8_t clutFormats[] = {kPSMCT32, kPSMCT24, kPSMCT16, kPSMCT16S, 3};
    // -0.5 tells truncation (0) from flooring (-1), 1e20 and -1e20 do not fit an integer texel
    // index, and NaN has no integer value at all.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), 1e20f, -1e20f, -0.5f, 0.5f, 1023.75f};
    auto coordinate = [&](uint32_t size) {
        if (random() % 8 == 0) return specials[random() % 6];
        // For a size of 16 the whole part runs from -32 to 79 (random % 112, less 32), which
        // covers both sides of the texture and more than one repeat. The cast to signed comes
        // before the subtraction, or the negative values would wrap.
        return float(int32_t(random() % (size * 3 + 64)) - 32) + float(random() % 256) / 256.0f;
    };
    for (const uint32_t psm : formats) {
        for (int round = 0; round < 60; ++round) {
            GSPrimitive p;
            // Four rounds in a row cover the four pairs: triangle nearest, sprite nearest,
            // triangle bilinear, sprite bilinear. Sixty rounds give each pair fifteen times per
            // format.
            p.prim.type = round % 2 ? 6 : 3;
            p.prim.tme = 1;
            p.linearFilter = uint8_t(round / 2 % 2);
            p.context.tex0.psm = uint8_t(psm);
            p.context.tex0.tbp0 = random() % 16384;
            p.context.tex0.tbw = uint8_t(random() % 64);
            p.context.tex0.cpsm = clutFormats[random() % 5];
            p.context.tex0.csm = uint8_t(random() % 2);
            p.context.tex0.csa = uint8_t(random() % 32);
            p.textureWidth = uint16_t(1u << (random() % 11));
            p.textureHeight = uint16_t(1u << (random() % 11));
            // WMS and WMT take bits 0-3, followed by MINU, MAXU, MINV and MAXV at ten bits each.
            // The values are widened first, since a 32-bit value cannot be shifted by 34. The
            // bounds are drawn independently, so a minimum may exceed its maximum.
            p.context.clamp = uint64_t(random() % 4) | uint64_t(random() % 4) << 2 | uint64_t(random() % 1024) << 4 |
                              uint64_t(random() % 1024) << 14 | uint64_t(random() % 1024) << 24 |
                              uint64_t(random() % 1024) << 34;
            p.texa = GSTexA{uint8_t(random()), uint8_t(random() % 2), uint8_t(random())};
            GSDrawState drawn;
            GSCpuBackend::compileDrawContext(drawn, p.context, p, clut, uint32_t(round + 1));
            // compileDrawContext is given neither the memory nor a page slot, so both are filled
            // in by hand before a sampler is made.
            drawn.textureSource = memory.data();
            // Both slots last for the forty samples of a round, so later samples meet pages that
            // are already loaded as well as pages that must be replaced.
            GSTexturePageCache referenceSlot, drawerSlot;
            const GSReferenceTarget target{memory.data(), clut, &referenceSlot, nullptr};
            const GSReference::TextureSource texture{target, p, p.textureWidth, p.textureHeight, p.context.clamp};
            for (int i = 0; i < 40; ++i) {
                const float u = coordinate(p.textureWidth), v = coordinate(p.textureHeight);
                const uint32_t expected = GSReference::sampleTexelSpace(texture, u, v);
                for (const bool cached : {false, true}) {
                    drawn.pageCache = cached ? &drawerSlot : nullptr;
                    const GSTexelSampler sampler = GSCpuBackend::texelSamplerFor(drawn);
                    const uint32_t got = drawerSample(drawn, sampler, p.prim.type == 6, u, v);
                    if (got != expected) {
                        FAIL() << "psm " << psm << " type " << int(p.prim.type) << " lin " << int(p.linearFilter)
                               << " clamp " << std::hex << p.context.clamp << std::dec << " (" << u << ", " << v
                               << ") cached " << cached << ": " << std::hex << got << " expected " << expected;
                    }
                }
                // The same reads in the same order leave the same page in both slots.
                if (drawerSlot.tag != GSTexturePageCache::kEmpty) {
                    // A different tag means the drawer read its texels in another order or from
                    // other pages, even where the colours agree. The direct pass has no slot and
                    // so does not disturb the comparison.
                    EXPECT_EQ(drawerSlot.tag, referenceSlot.tag);
                }
            }
        }
    }
}

TEST_F(GSTexelLoadTest, TexaExpansionEdges) {
    struct Case {
        uint32_t psm;
        uint32_t stored;
        uint8_t aem;
        uint32_t colour;
    };
    // In the last case bit 15 is clear and the colour is not black, so alpha is TA0, 0x5A. Each
    // five-bit channel of 31 becomes 31 << 3 = 0xF8, with the low three bits left zero.
    const Case cases[] = {
        {kPSMCT24, 0xFF000000u, 1, 0x00000000u},  // RGB 0 with AEM: transparent, byte 3 ignored
        {kPSMCT24, 0xFF000000u, 0, 0x5A000000u},
        {kPSMCT24, 0x00123456u, 1, 0x5A123456u},
        {kPSMCT16, 0x8000u, 1, 0xC3000000u},  // bit 15 takes TA1 whatever the colour
        {kPSMCT16, 0x0000u, 1, 0x00000000u},
        {kPSMCT16, 0x0000u, 0, 0x5A000000u},
        {kPSMCT16, 0x7FFFu, 1, 0x5AF8F8F8u},
    };
    for (const Case& c : cases) {
        state.texa.aem = c.aem;
        state.texturePsm = uint8_t(c.psm);
        state.textureBase = 0;
        state.textureBufferWidth = 1;
        const GSTexelSampler sampler = GSCpuBackend::texelSamplerFor(state);
        if (c.psm == kPSMCT24) {
            // Written through the 32-bit layout, which PSMCT24 shares, so that byte 3 is stored
            // too and the load has something to ignore.
            GSPixelAccess::writeCT32(memory.data(), 0, 1, 3, 2, c.stored);
            EXPECT_EQ(loadTexelColor<kPSMCT24>(sampler, 3, 2), c.colour) << std::hex << c.stored;
        } else {
            GSPixelAccess::writer(kPSMCT16)(memory.data(), 0, 1, 3, 2, c.stored);
            EXPECT_EQ(loadTexelColor<kPSMCT16>(sampler, 3, 2), c.colour) << std::hex << c.stored;
        }
    }
}

TEST_F(GSTexelLoadTest, TopByteFormatsAndNibblesAtAnUnalignedBase) {
    // T4HL and T4HH at TBP0 37 read the two nibbles of one byte 3; bits 0-23 never count.
    state.textureBase = 37;
    state.textureBufferWidth = 1;
    // Byte 3 is 0xA7: T4HL takes the low nibble, 7, and T4HH the high one, 0xA. Block 37 is not
    // the start of a page, so the block offset counts as well.
    GSPixelAccess::writeCT32(memory.data(), 37, 1, 5, 6, 0xA7000000u);
    state.texturePsm = kPSMT4HL;
    const GSTexelSampler low = GSCpuBackend::texelSamplerFor(state);
    state.texturePsm = kPSMT4HH;
    const GSTexelSampler high = GSCpuBackend::texelSamplerFor(state);
    EXPECT_EQ(loadTexelColor<kPSMT4HL>(low, 5, 6), state.clutTable[0x7]);
    EXPECT_EQ(loadTexelColor<kPSMT4HH>(high, 5, 6), state.clutTable[0xA]);
    // Sets bits 0-23 and leaves byte 3 alone, so both indices must stay as they were.
    GSPixelAccess::writeCT32(memory.data(), 37, 1, 5, 6, 0xA7FFFFFFu);
    EXPECT_EQ(loadTexelColor<kPSMT4HL>(low, 5, 6), state.clutTable[0x7]);
    EXPECT_EQ(loadTexelColor<kPSMT4HH>(high, 5, 6), state.clutTable[0xA]);
}

// The slot keeps its page through memory writes until it is emptied (TEXFLUSH).
TEST_F(GSTexelLoadTest, CachedPageStaysStaleUntilEmptied) {
    GSTexturePageCache slot;
    state.pageCache = &slot;
    state.texturePsm = kPSMCT32;
    state.textureBase = 64;
    state.textureBufferWidth = 1;
    const GSTexelSampler sampler = GSCpuBackend::texelSamplerFor(state);
    GSPixelAccess::writeCT32(memory.data(), 64, 1, 1, 1, 0x11111111u);
    // This first load copies the page into the slot. The write before it is seen because making
    // the sampler reads no texels.
    EXPECT_EQ(loadTexelColor<kPSMCT32>(sampler, 1, 1), 0x11111111u);
    GSPixelAccess::writeCT32(memory.data(), 64, 1, 1, 1, 0x22222222u);
    EXPECT_EQ(loadTexelColor<kPSMCT32>(sampler, 1, 1), 0x11111111u);  // no flush: the old copy
    slot.invalidate();
    EXPECT_EQ(loadTexelColor<kPSMCT32>(sampler, 1, 1), 0x22222222u);

    // The backend's TEXFLUSH empties its own slot.
    GSCpuBackend backend;
    backend.attachVram(memory.data(), kGSVramBytes);
    // Loads a page by its byte address, so that the flush has something to empty; 0x4000 is the
    // start of page 2 at 0x2000 bytes a page.
    backend.texturePageCache().texelAt(memory.data(), 0x4000);
    EXPECT_EQ(backend.texturePageCache().tag, 0x4000u);
    backend.textureFlush();
    EXPECT_EQ(backend.texturePageCache().tag, GSTexturePageCache::kEmpty);
}

}  // namespace
