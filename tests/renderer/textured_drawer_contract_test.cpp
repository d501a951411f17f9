// What every textured drawer relies on: the dispatch by texture format with
// its texel sampler, the CLUT colour table's key, and writeFragment, which is
// shadePixel without the depth test and equals the reference pixel routine.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "renderer/colour_word.h"
#include "renderer/cpu_backend.h"
#include "renderer/memory_layout.h"
#include "renderer/pixel_ops.h"
#include "renderer/reference_rasterizer.h"

namespace {

using Sprite = GSTexturedSpriteDrawer;
using Triangle = GSTexturedTriangleDrawer;

// The two drawers of one format, kept as addresses so that a dispatch entry can be compared
// without drawing anything.
struct Instance {
    Sprite sprite;
    Triangle triangle;
};

template <uint32_t kPsm>
Instance instance() {
    return {&GSCpuBackend::drawTexturedSprite<kPsm>, &GSCpuBackend::drawTexturedTriangle<kPsm>};
}

TEST(GSTexturedDrawerDispatch, EveryFormatPicksItsInstanceAndSampler) {
    buildSwizzleTables();
    // What the dispatch should give for one format. The table function takes the block offset
    // within a page, 0 to 31, and returns the start of that offset's swizzle table. halfStride
    // marks the formats whose pages are 128 pixels wide, while TBW counts units of 64.
    struct Own {
        uint32_t psm;
        Instance drawers;
        const uint16_t* (*table)(uint32_t offset);
        bool halfStride;
    };
    // T8H, T4HL and T4HH use the 32-bit table because their indices sit in the top byte of a
    // 32-bit pixel. PSMCT24 has the same layout as PSMCT32.
    const Own own[] = {
        {kPSMCT32, instance<kPSMCT32>(), [](uint32_t o) -> const uint16_t* { return &gsSwizzle.ct32[o][0][0]; }, false},
        {kPSMCT24, instance<kPSMCT24>(), [](uint32_t o) -> const uint16_t* { return &gsSwizzle.ct32[o][0][0]; }, false},
        {kPSMCT16, instance<kPSMCT16>(), [](uint32_t o) -> const uint16_t* { return &gsSwizzle.ct16[o][0][0]; }, false},
        {kPSMT8, instance<kPSMT8>(), [](uint32_t o) -> const uint16_t* { return &gsSwizzle.t8[o][0][0]; }, true},
        {kPSMT4, instance<kPSMT4>(), [](uint32_t o) -> const uint16_t* { return &gsSwizzle.t4[o][0][0]; }, true},
        {kPSMT8H, instance<kPSMT8H>(), [](uint32_t o) -> const uint16_t* { return &gsSwizzle.ct32[o][0][0]; }, false},
        {kPSMT4HL, instance<kPSMT4HL>(), [](uint32_t o) -> const uint16_t* { return &gsSwizzle.ct32[o][0][0]; }, false},
        {kPSMT4HH, instance<kPSMT4HH>(), [](uint32_t o) -> const uint16_t* { return &gsSwizzle.ct32[o][0][0]; }, false},
    };
    const Instance generic = instance<GSCpuBackend::kGenericTexture>();
    GSTexturePageCache cache;
    // Only the address of this buffer is compared; no texel is loaded from it.
    uint8_t source[16] = {};
    // Covers the whole six-bit format field, so values without a drawer of their own are checked
    // for the generic pair too.
    for (uint32_t psm = 0; psm < 64; ++psm) {
        for (const uint32_t tbp0 : {0u, 1u, 37u, 16383u}) {
            for (const uint32_t tbw : {0u, 1u, 5u}) {
                GSDrawState state;
                state.texturePsm = uint8_t(psm);
                state.textureBase = tbp0;
                state.textureBufferWidth = tbw;
                state.textureSource = source;
                state.pageCache = &cache;
                state.texa = GSTexA{0x12, 1, 0x34};
                const GSTexturedDrawers& drawers = GSCpuBackend::texturedDrawersFor(psm);
                const GSTexelSampler sampler = GSCpuBackend::texelSamplerFor(state);
                const Own* match = nullptr;
                for (const Own& o : own)
                    if (o.psm == psm) match = &o;
                // The trace lasts to the end of this iteration, so it also labels failures in the
                // generic branch.
                SCOPED_TRACE(testing::Message() << "psm " << psm << " tbp0 " << tbp0 << " tbw " << tbw);
                if (match == nullptr) {
                    EXPECT_EQ(drawers.sprite, generic.sprite);
                    EXPECT_EQ(drawers.triangle, generic.triangle);
                    // The two kinds of sampler are told apart here: a generic one points back at
                    // the draw state and has no swizzle table, while a format with its own drawers
                    // has the table and a null state pointer. The state must therefore outlive a
                    // generic sampler.
                    EXPECT_EQ(sampler.drawState, &state);
                    EXPECT_EQ(sampler.swizzle, nullptr);
                    continue;
                }
                EXPECT_EQ(drawers.sprite, match->drawers.sprite);
                EXPECT_EQ(drawers.triangle, match->drawers.triangle);
                EXPECT_EQ(sampler.drawState, nullptr);
                // The base splits into a page and a block offset: 37 gives page 1 and offset 5,
                // and 16383 gives page 511 and offset 31.
                EXPECT_EQ(sampler.swizzle, match->table(tbp0 & 31));
                EXPECT_EQ(sampler.firstPage, tbp0 >> 5);
                EXPECT_EQ(sampler.pageStride, match->halfStride ? tbw >> 1 : tbw);
                EXPECT_EQ(sampler.textureSource, source);
                EXPECT_EQ(sampler.pageCache, &cache);
                // The sampler points at the state's own colour table and does not copy it, so the
                // state has to stay alive while the sampler is used.
                EXPECT_EQ(sampler.clutTable, state.clutTable);
                // AEM is packed as bit 8 above TA0: 1 << 8 | 0x12 = 0x112.
                EXPECT_EQ(sampler.ta0Aem, 0x112);
                EXPECT_EQ(sampler.ta1, 0x34);
            }
        }
    }
    // Each of the eight formats has an instance of its own.
    for (const Own& a : own)
        for (const Own& b : own)
            if (a.psm != b.psm) {
                // The checks above take their expected address from the same template, so they
                // would still hold if two formats shared one drawer. Comparing the formats with
                // each other rules that out.
                EXPECT_NE(a.drawers.sprite, b.drawers.sprite);
            }
}

// A CLUT load changes only the caller's CLUT key: the colour table follows it
// even when every register is the same, and whatever bits of the key differ.
TEST(GSTexturedDrawerDispatch, ClutTableFollowsTheClutKeyInFull) {
    GSPrimitive p;
    p.prim.type = 6;
    p.prim.tme = 1;
    p.context.tex0.psm = kPSMT8;
    p.context.tex0.cpsm = kPSMCT32;
    uint16_t clut[512] = {};
    auto fill = [&](uint16_t base) {
        for (uint32_t i = 0; i < 512; ++i) clut[i] = uint16_t(base + i);
    };
    // A 32-bit CLUT entry keeps its low half at i and its high half 256 halfwords further on.
    // After fill(0x1000), entry 5 is 0x1005 | 0x1105 << 16 = 0x11051005, and each fill gives a
    // different value.
    auto entry = [&](uint32_t i) { return uint32_t(clut[i]) | uint32_t(clut[i + 256]) << 16; };
    GSDrawState state;
    fill(0x1000);
    GSCpuBackend::compileDrawContext(state, p.context, p, clut, 0x00000001u);
    EXPECT_EQ(state.clutTable[5], entry(5));
    const uint32_t first = state.clutTable[5];

    fill(0x2000);  // same registers and key: the table stands
    // The colours have changed but the key has not, so the old table must remain. A caller that
    // alters the CLUT has to pass a new key for the change to be seen.
    GSCpuBackend::compileDrawContext(state, p.context, p, clut, 0x00000001u);
    EXPECT_EQ(state.clutTable[5], first);
    // Keys differing only in their top bit are different CLUT contents.
    GSCpuBackend::compileDrawContext(state, p.context, p, clut, 0x80000001u);
    EXPECT_EQ(state.clutTable[5], entry(5));
    fill(0x3000);
    // Key 1 was used before, but 0x80000001 came in between. The table has to be rebuilt from the
    // present contents, so a match with an earlier key than the last one does not count.
    GSCpuBackend::compileDrawContext(state, p.context, p, clut, 0x00000001u);
    EXPECT_EQ(state.clutTable[5], entry(5));

    // Through the band entry: the same context id and a new CLUT key draw the
    // new colours.
    std::vector<uint8_t> vram(kGSVramBytes, 0);
    GSCpuBackend backend;
    backend.attachVram(vram.data(), kGSVramBytes);
    p.context.fbw = 1;
    p.context.scax1 = 63;
    p.context.scay1 = 63;
    // ZTST ALWAYS together with a masked depth write leaves the outcome to the colour alone.
    p.context.test = uint64_t(1) << 17;
    p.context.zmsk = 1;
    // The texture starts at block 2048, in memory that is still zero. Each texel is therefore
    // index 0, and the sprite takes the colour of entry 0.
    p.context.tex0.tbp0 = 64 * 32;
    p.context.tex0.tbw = 2;
    // DECAL with TCC set passes the texel's colour and alpha through unchanged, so the pixel can
    // be compared with the CLUT entry directly.
    p.context.tex0.tfx = 1;
    p.context.tex0.tcc = 1;
    p.prim.fst = 1;
    p.textureWidth = 16;
    p.textureHeight = 16;
    p.vertices[0].u = 0;
    p.vertices[0].v = 0;
    p.vertices[1].x = 4;
    p.vertices[1].y = 4;
    // UV coordinates have four fraction bits, so 4 * 16 is texel 4 and the sprite is drawn one
    // texel to a pixel.
    p.vertices[1].u = 4 * 16;
    p.vertices[1].v = 4 * 16;
    GSDrawState band;
    fill(0x4000);
    // The band state is kept between the two calls with the same context id, 9. Only the colours
    // and their key, 7 and then 8, change, so the second draw shows whether the key is looked at
    // when the context is not new.
    backend.drawPrimitiveBand(p.context, p, 9, band, 0, 63, clut, 7, nullptr);
    EXPECT_EQ(GSPixelAccess::readCT32(vram.data(), 0, 1, 1, 1), entry(0));
    fill(0x5000);
    backend.drawPrimitiveBand(p.context, p, 9, band, 0, 63, clut, 8, nullptr);
    EXPECT_EQ(GSPixelAccess::readCT32(vram.data(), 0, 1, 1, 1), entry(0));
    EXPECT_EQ(band.clutTable[0], entry(0));
}

// One pixel through the three routines from the same stored frame and depth.
class GSFragmentWriterTest : public ::testing::Test {
protected:
    // The pixel lies inside the scissor that primitive() sets. Depth starts at block 2048, which
    // is page 64, so the stored frame and depth words do not overlap.
    static constexpr uint32_t kX = 37, kY = 21;
    static constexpr uint32_t kFrameBlock = 0, kZBlock = 64 * 32, kWidth = 2;

    struct Stored {
        uint32_t frame;  // the whole word for 32-bit layouts, the halfword otherwise
        uint32_t depth;
    };

    static bool is16(uint32_t psm) { return gsFrameIs16Bit(psm); }
    // The whole stored value, byte 3 of the 24-bit formats included.
    static GSPixelRead wholeReader(uint32_t psm) {
        // The 24-bit reader would leave out byte 3. Reading through the 32-bit layout shows
        // whether a routine has changed it.
        if (psm == kPSMCT24) return GSPixelAccess::reader(kPSMCT32);
        if (psm == kPSMZ24) return GSPixelAccess::reader(kPSMZ32);
        return GSPixelAccess::reader(psm);
    }
    static GSPixelWrite wholeWriter(uint32_t psm) {
        if (psm == kPSMCT24) return GSPixelAccess::writer(kPSMCT32);
        if (psm == kPSMZ24) return GSPixelAccess::writer(kPSMZ32);
        return GSPixelAccess::writer(psm);
    }

    // Writes both words before each run, so the three routines start from the same pixel whatever
    // the previous one left behind.
    void store(const GSContextRegisters& c, Stored s) {
        wholeWriter(c.framePsm)(vram.data(), kFrameBlock, kWidth, kX, kY, s.frame);
        wholeWriter(c.zPsm)(vram.data(), kZBlock, kWidth, kX, kY, s.depth);
    }
    Stored load(const GSContextRegisters& c) {
        return {wholeReader(c.framePsm)(vram.data(), kFrameBlock, kWidth, kX, kY),
                wholeReader(c.zPsm)(vram.data(), kZBlock, kWidth, kX, kY)};
    }

    enum class Routine { Reference, Shade, Write };
    // Stores the pixel, sends it through one routine and reads it back. The reference takes the
    // primitive as it is; the other two need the compiled state, then the span, then the row, in
    // that order, since each is built from the one before.
    Stored run(Routine routine, const GSPrimitive& p, Stored before, uint32_t z, uint32_t colour, uint8_t fog) {
        store(p.context, before);
        if (routine == Routine::Reference) {
            GSReference::shadePixelReference(GSReferenceTarget{vram.data()}, p, kX, kY, z, uint8_t(gsRed(colour)),
                                             uint8_t(gsGreen(colour)), uint8_t(gsBlue(colour)),
                                             uint8_t(gsAlpha(colour)), fog);
        } else {
            // The primitive is not textured, so there is no CLUT to pass and the key is left at 0.
            GSCpuBackend::compileDrawContext(state, p.context, p, nullptr, 0);
            // The memory pointer goes in before initSpanState, which builds the span from this
            // state.
            state.localMemory = vram.data();
            GSSpanState span;
            GSCpuBackend::initSpanState(span, state);
            GSRowState row;
            GSCpuBackend::initRowState(row, span, kY);
            if (routine == Routine::Shade) {
                GSCpuBackend::shadePixel(span, row, kX, z, colour, fog);
            } else {
                GSCpuBackend::writeFragment(span, row, kX, z, colour, fog);
            }
        }
        return load(p.context);
    }
    // Runs writeFragment alone. The stored pixel is written anew each time, so two calls in a row
    // with the same arguments do not build on each other.
    Stored write(const GSPrimitive& p, Stored before, uint32_t z, uint32_t colour, uint8_t fog = 0) {
        return run(Routine::Write, p, before, z, colour, fog);
    }

    // The depth test is set to pass for each pixel because writeFragment has none; with any other
    // test shadePixel and the reference could drop a pixel that it writes. FBP and ZBP count pages
    // of 32 blocks, hence the divisions.
    static GSPrimitive primitive() {
        GSPrimitive p;
        p.context.fbp = kFrameBlock / 32;
        p.context.fbw = kWidth;
        p.context.framePsm = kPSMCT32;
        p.context.zbp = kZBlock / 32;
        p.context.zPsm = kPSMZ24;
        p.context.scax1 = 127;
        p.context.scay1 = 63;
        p.context.test = uint64_t(1) << 17;  // ZTST ALWAYS
        return p;
    }
    // Packs the ALPHA register for ((A - B) * C >> 7) + D. For A, B and D, 0 is the source, 1 the
    // destination and 2 zero; for C, 0 is the source alpha, 1 the destination alpha and 2 FIX. The
    // arguments are 64 bits wide so that FIX can be shifted to bit 32.
    static uint64_t alpha(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t fix) {
        return a | b << 2 | c << 4 | d << 6 | fix << 32;
    }

    std::vector<uint8_t> vram = std::vector<uint8_t>(kGSVramBytes, 0);
    GSDrawState state;
};

TEST_F(GSFragmentWriterTest, EqualsShadePixelAndTheReferenceOverTheStateTable) {
    struct Blend {
        uint8_t abe;
        uint64_t selectors;
    };
    std::vector<Blend> blends{{0, 0}};
    // A factor of 128 stands for 1.0, so these are the ends of the range and the values around
    // one. The four equations are a mix towards the source, subtracting the source from the
    // destination, scaling the source, and a mix towards the destination.
    for (const uint64_t fix : {0, 1, 127, 128, 129, 255}) {
        blends.push_back({1, alpha(0, 1, 2, 1, fix)});
        blends.push_back({1, alpha(2, 0, 2, 1, fix)});
        blends.push_back({1, alpha(0, 2, 2, 2, fix)});
        blends.push_back({1, alpha(1, 0, 2, 0, fix)});
    }
    // Mixes that take their factor from the source or destination alpha. In the last one A equals
    // B, so the product is zero and the destination colour comes back.
    for (const uint64_t selectors : {alpha(0, 1, 0, 1, 0), alpha(0, 1, 1, 1, 0), alpha(1, 0, 0, 0, 0),
                                     alpha(0, 0, 0, 1, 0)}) {
        blends.push_back({1, selectors});
    }
    const uint8_t frames[] = {kPSMCT32, kPSMCT24, kPSMCT16, kPSMCT16S};
    const uint8_t depths[] = {kPSMZ24, kPSMZ32, kPSMZ16};
    const uint32_t masks[] = {0, 0xFF000000u, 0x00F0F00Fu};
    std::mt19937 random(39);
    uint32_t count = 0;
    for (uint32_t afail = 0; afail < 4; ++afail)
        for (uint32_t atst = 0; atst < 9; ++atst)  // 8: no alpha test
            for (const uint8_t framePsm : frames)
                for (uint32_t date = 0; date < 3; ++date)  // off, DATM 0, DATM 1
                    for (const uint32_t mask : masks)
                        for (uint8_t fba = 0; fba < 2; ++fba)
                            for (uint8_t pabe = 0; pabe < 2; ++pabe)
                                for (const Blend& blend : blends) {
                                    // The count picks the depth format, the depth mask and fog by
                                    // remainders of 3, 7 and 4. These share no factor, so their
                                    // combinations all come up within 84 steps without three more
                                    // nested loops.
                                    ++count;
                                    GSPrimitive p = primitive();
                                    GSContextRegisters& c = p.context;
                                    c.framePsm = framePsm;
                                    c.zPsm = depths[count % 3];
                                    c.zmsk = count % 7 == 0;
                                    c.fbmsk = mask;
                                    c.fba = fba;
                                    c.alpha = blend.selectors;
                                    const uint64_t aref = random() & 0xFF;
                                    // AFAIL is at bit 12 and AREF at bit 4. The lines below add
                                    // the alpha test with its enable in bit 0 and ATST from bit 1,
                                    // and the destination alpha test with its enable in bit 14 and
                                    // DATM in bit 15.
                                    c.test = uint64_t(1) << 17 | uint64_t(afail) << 12 | aref << 4;
                                    if (atst < 8) c.test |= 1 | uint64_t(atst) << 1;
                                    if (date != 0) c.test |= uint64_t(1) << 14 | uint64_t(date - 1) << 15;
                                    p.prim.abe = blend.abe;
                                    p.pabe = pabe;
                                    p.prim.fge = count % 4 == 0;
                                    p.fogR = uint8_t(random());
                                    p.fogG = uint8_t(random());
                                    p.fogB = uint8_t(random());
                                    // Source alpha around 128 and AREF, stored alpha bits either way.
                                    const uint32_t alphas[] = {0x7F, 0x80, uint32_t(aref), uint32_t(random() & 0xFF)};
                                    for (const uint32_t a : alphas) {
                                        const uint32_t colour = (random() & 0xFFFFFFu) | a << 24;
                                        // Values in braces are evaluated from left to right, so
                                        // the frame always takes the first random number and the
                                        // depth the second.
                                        const Stored before{uint32_t(random()), uint32_t(random())};
                                        const uint32_t z = random();
                                        const uint8_t fog = uint8_t(random());
                                        const Stored reference = run(Routine::Reference, p, before, z, colour, fog);
                                        const Stored shaded = run(Routine::Shade, p, before, z, colour, fog);
                                        const Stored written = run(Routine::Write, p, before, z, colour, fog);
                                        if (reference.frame != shaded.frame || reference.depth != shaded.depth ||
                                            written.frame != shaded.frame || written.depth != shaded.depth) {
                                            // Stops at the first mismatch. The numbers from the
                                            // alpha register onwards are printed in hex, those
                                            // before it in decimal.
                                            FAIL() << "afail " << afail << " atst " << atst << " frame "
                                                   << int(framePsm) << " z " << int(c.zPsm) << " date " << date
                                                   << " fbmsk " << mask << " fba " << int(fba) << " pabe "
                                                   << int(pabe) << " alpha " << std::hex << c.alpha << " colour "
                                                   << colour << " stored " << before.frame << "/" << before.depth
                                                   << ": reference " << reference.frame << "/" << reference.depth
                                                   << " shade " << shaded.frame << "/" << shaded.depth << " write "
                                                   << written.frame << "/" << written.depth;
                                        }
                                    }
                                }
}

TEST_F(GSFragmentWriterTest, ExactValues) {
    // Fog: each product shifted on its own, so 255 at full weight gives 254,
    // and so does a fog colour of 255 at weight 0.
    GSPrimitive p = primitive();
    p.prim.fge = 1;
    // At weight 255 the source gives 255 * 255 >> 8 = 254 and the fog colour, still zero, adds
    // nothing. Alpha is not fogged and stays 0x80.
    EXPECT_EQ(write(p, {0, 0}, 0, 0x80FFFFFFu, 255).frame, 0x80FEFEFEu);
    p.fogR = p.fogG = p.fogB = 255;
    EXPECT_EQ(write(p, {0, 0}, 0, 0x80000000u, 0).frame, 0x80FEFEFEu);

    // A negative (A - B) rounds toward minus infinity: (-129 >> 7) + 10 = 8.
    p = primitive();
    p.prim.abe = 1;
    p.context.alpha = alpha(2, 0, 2, 1, 129);
    // Division rounding toward zero would give -1 and so 9; the shift gives -2 and so 8.
    EXPECT_EQ(write(p, {0x000A0A0Au, 0}, 0, 0x80010101u).frame, 0x80080808u);
    // C = FIX 255 with a source of 255 over 0: 508, clamped to 255.
    p.context.alpha = alpha(0, 1, 2, 1, 255);
    // The source alpha, 0x40, is stored as it is: blending changes the three colour channels only.
    EXPECT_EQ(write(p, {0, 0}, 0, 0x40FFFFFFu).frame, 0x40FFFFFFu);
    // (Cs - Cd) x As + Cd with As = 128 gives Cs.
    p.context.alpha = alpha(0, 1, 0, 1, 0);
    // For red, (0xA0 - 0x30) * 128 >> 7 is 0x70, and adding 0x30 gives back 0xA0.
    EXPECT_EQ(write(p, {0x00102030u, 0}, 0, 0x80C0B0A0u).frame, 0x80C0B0A0u);

    // A PSMZ24 depth write keeps the stored top byte.
    p = primitive();
    // The top byte of the incoming depth, 0xCD, is dropped and the stored 0xAB remains.
    EXPECT_EQ(write(p, {0, 0xAB000000u}, 0xCD123456u, 0x80000000u).depth, 0xAB123456u);

    // AFAIL 3 on PSMCT32 keeps the stored alpha and ignores FBA; on PSMCT16 it
    // writes the alpha bit from FBA and no depth.
    p = primitive();
    p.context.test = 1 | uint64_t(3) << 12 | uint64_t(1) << 17;  // ATST NEVER
    p.context.fba = 1;
    EXPECT_EQ(write(p, {0x12000000u, 5}, 9, 0x00445566u).frame, 0x12445566u);
    EXPECT_EQ(write(p, {0x12000000u, 5}, 9, 0x00445566u).depth, 5u);
    p.context.framePsm = kPSMCT16;
    // Green 0x08 and blue 0xF8 lose their low three bits and become 1 and 0x1F, placed at bits 5
    // and 10. Bit 15 comes from FBA, as the source alpha is zero.
    EXPECT_EQ(write(p, {0, 5}, 9, 0x00F80800u).frame, 0x8000u | 0x01u << 5 | 0x1Fu << 10);
    // AFAIL 2 writes only the depth; FBMSK 0xFF000000 keeps the stored alpha.
    p = primitive();
    // ATST is NEVER here again, so the pixel fails the alpha test and AFAIL alone decides what is
    // written.
    p.context.test = 1 | uint64_t(2) << 12 | uint64_t(1) << 17;
    EXPECT_EQ(write(p, {0x11223344u, 5}, 9, 0x80FFFFFFu).frame, 0x11223344u);
    EXPECT_EQ(write(p, {0x11223344u, 5}, 9, 0x80FFFFFFu).depth, 9u);
    p = primitive();
    p.context.fbmsk = 0xFF000000u;
    EXPECT_EQ(write(p, {0x11223344u, 0}, 0, 0x80FFEEDDu).frame, 0x11FFEEDDu);
    // A PSMCT24 frame blends with a destination alpha of 0x80 and never takes FBA.
    p = primitive();
    p.context.framePsm = kPSMCT24;
    p.context.fba = 1;
    p.prim.abe = 1;
    p.context.alpha = alpha(0, 2, 1, 2, 0);  // Cs x Ad
    // With a destination alpha of 0x80, 0x40 * 0x80 >> 7 is 0x40 again, so the source passes
    // unchanged. Byte 3 in memory is zero; taking the alpha from there would give black.
    EXPECT_EQ(write(p, {0x00000000u, 0}, 0, 0x00402010u).frame & 0xFFFFFFu, 0x402010u);
}

}  // namespace
