// The texel load of each format with a drawer of its own against the
// reference's raw read and expansion, through a page cache and without one.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gs/gs_cpu_backend.h"
#include "gs/gs_texel_load.h"
#include "gs/gs_texture_colour.h"

namespace {

using gs_detail::loadTexelColor;

// Holds a whole VRAM and a CLUT of pseudo-random contents, so that a wrong address or index is
// very likely to give a different colour. The seed is fixed, which makes a failure repeatable.
class GSTexelLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildSwizzleTables();
        std::mt19937 fill(40);
        for (auto& byte : memory) byte = uint8_t(fill());
        for (auto& entry : state.clutTable) entry = fill();
        state.textureSource = memory.data();
        // TA0, AEM and TA1; the two alphas differ so that a mix-up between them shows.
        state.texa = GSTexA{0x5A, 1, 0xC3};
    }

    // Compares loadTexelColor with a separate reading of the same texel for each mix of base,
    // width, cache use and coordinates. The 101 coordinates on each axis make 408,040 comparisons
    // for one format.
    template <uint32_t kPsm>
    void expectEqualToTheReference() {
        // Bases count 256-byte blocks, and a page is 32 of them: 37 starts inside a page, 16352 is
        // the last page and 16383 the last block, from which a texture runs past the end of VRAM.
        const uint32_t offsets[] = {0, 1, 37, 16352, 16383};
        const uint32_t widths[] = {0, 1, 2, 5};
        std::vector<uint32_t> coordinates;
        // The step of 11 is odd, so the samples fall on varying places inside blocks and pages;
        // the list below adds both sides of the 32, 64 and 128 boundaries.
        for (uint32_t c = 0; c < 1024; c += 11) coordinates.push_back(c);
        for (const uint32_t c : {31u, 32u, 63u, 64u, 127u, 128u, 1023u}) coordinates.push_back(c);
        for (const uint32_t tbp0 : offsets) {
            for (const uint32_t tbw : widths) {
                state.texturePsm = kPsm;
                state.textureBase = tbp0;
                state.textureBufferWidth = tbw;
                for (const bool cached : {false, true}) {
                    // A new slot for each setup, so no page from an earlier one can answer.
                    GSTexturePageCache slot;
                    state.pageCache = cached ? &slot : nullptr;
                    const GSTexelSampler sampler = GSCpuBackend::texelSamplerFor(state);
                    // The reference has its own slot, so that the two sides never share a cached
                    // copy.
                    GSTexturePageCache referenceSlot;
                    for (const uint32_t v : coordinates) {
                        for (const uint32_t u : coordinates) {
                            const uint32_t raw = readTexelSwizzled(referenceSlot, memory.data(), kPsm, tbp0, tbw, u, v);
                            uint32_t expected;
                            if (gsIsClutFormat(kPsm)) {
                                // The raw value is the index itself, with no CLUT offset added.
                                expected = state.clutTable[raw];
                            } else {
                                expected = gsDirectTexelColour(kPsm, raw, state.texa);
                            }
                            const uint32_t loaded = loadTexelColor<kPsm>(sampler, u, v);
                            if (loaded != expected) {
                                // FAIL leaves only this helper: the first mismatch ends the
                                // format, and the calling test goes on with the next one.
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

TEST_F(GSTexelLoadTest, TexaExpansionEdges) {
    struct Case {
        uint32_t psm;
        uint32_t stored;
        uint8_t aem;
        uint32_t colour;
    };
    // In the last case each 5-bit channel is 31 and becomes 31 << 3 = 0xF8; bit 15 is clear and
    // the colour is not 0, so alpha is TA0.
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
            // Written as CT32 because a CT24 write would leave the top byte alone, and the 0xFF
            // there has to be seen to be ignored.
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
    // Byte 3 is 0xA7: T4HL takes its low nibble, 7, and T4HH its high nibble, 10.
    GSPixelAccess::writeCT32(memory.data(), 37, 1, 5, 6, 0xA7000000u);
    state.texturePsm = kPSMT4HL;
    const GSTexelSampler low = GSCpuBackend::texelSamplerFor(state);
    state.texturePsm = kPSMT4HH;
    const GSTexelSampler high = GSCpuBackend::texelSamplerFor(state);
    EXPECT_EQ(loadTexelColor<kPSMT4HL>(low, 5, 6), state.clutTable[0x7]);
    EXPECT_EQ(loadTexelColor<kPSMT4HH>(high, 5, 6), state.clutTable[0xA]);
    // Same top byte with every lower bit now set, so the indices must not change.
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
    // The write comes before the first load, since that load is what fills the slot.
    GSPixelAccess::writeCT32(memory.data(), 64, 1, 1, 1, 0x11111111u);
    EXPECT_EQ(loadTexelColor<kPSMCT32>(sampler, 1, 1), 0x11111111u);
    GSPixelAccess::writeCT32(memory.data(), 64, 1, 1, 1, 0x22222222u);
    EXPECT_EQ(loadTexelColor<kPSMCT32>(sampler, 1, 1), 0x11111111u);  // no flush: the old copy
    slot.invalidate();
    EXPECT_EQ(loadTexelColor<kPSMCT32>(sampler, 1, 1), 0x22222222u);

    // The backend's TEXFLUSH empties its own slot.
    GSCpuBackend backend;
    backend.attachVram(memory.data(), kGSVramBytes);
    // Fills the slot by hand. 0x4000 is the start of the third 8192-byte page, so the tag equals
    // the address asked for.
    backend.texturePageCache().texelAt(memory.data(), 0x4000);
    EXPECT_EQ(backend.texturePageCache().tag, 0x4000u);
    backend.textureFlush();
    EXPECT_EQ(backend.texturePageCache().tag, GSTexturePageCache::kEmpty);
}

}  // namespace
