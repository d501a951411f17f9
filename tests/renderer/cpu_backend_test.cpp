/*
 * Checks the CPU backend from the outside, through pixel access, primitive counting, CLUT loads,
 * flush and reset. A fixture gives each test a zeroed VRAM vector with a backend already attached
 * to it, and a probe subclass lets tests plant register values before a call and inspect them
 * after it. Backend and test share the same bytes, so a test can lay out a picture directly in the
 * vector, call the backend and compare the outcome. The load and primitive counters accumulate, so
 * checks on them compare against a value taken beforehand.
 */
#include "renderer/cpu_backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Opens the CLUT base registers and the page cache to the tests.
struct ProbeBackend : GSCpuBackend {
    using GSCpuBackend::cbp0_;
    using GSCpuBackend::cbp1_;
    using GSCpuBackend::clut_;
    using GSCpuBackend::pageCache_;
};

class GSCpuBackendTest : public ::testing::Test {
protected:
    // The backend keeps this pointer and does not copy the bytes, so the vector must not be
    // resized after the attach.
    void SetUp() override { backend->attachVram(vram.data(), static_cast<uint32_t>(vram.size())); }

    // The six arguments share one integer type, so a swapped pair still compiles. Fields not set
    // here keep their defaults.
    GSTex0Fields clutTexture(uint32_t psm, uint32_t cpsm, uint32_t csm, uint32_t csa, uint32_t cld, uint32_t cbp) {
        GSTex0Fields tex0;
        tex0.psm = static_cast<uint8_t>(psm);
        tex0.cpsm = static_cast<uint8_t>(cpsm);
        tex0.csm = static_cast<uint8_t>(csm);
        tex0.csa = static_cast<uint8_t>(csa);
        tex0.cld = static_cast<uint8_t>(cld);
        tex0.cbp = cbp;
        return tex0;
    }

    // Declared before the backend so that it is destroyed after it, as the backend points into
    // this buffer.
    std::vector<uint8_t> vram = std::vector<uint8_t>(kGSVramBytes, 0);
    std::unique_ptr<ProbeBackend> backend = std::make_unique<ProbeBackend>();
};

TEST_F(GSCpuBackendTest, AttachRefusesLessThanFourMiBAndAcceptsADetach) {
    // One byte under the minimum, to pin the exact boundary.
    std::vector<uint8_t> small(kGSVramBytes - 1);
    try {
        backend->attachVram(small.data(), static_cast<uint32_t>(small.size()));
        FAIL() << "attached a short VRAM";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "GS CPU backend requires at least 4 MiB of VRAM");
    }
    // A refused attach must leave the earlier buffer in place.
    EXPECT_EQ(backend->vram(), vram.data());
    // A null pointer detaches whatever the size says: 12 is far below the minimum, yet nothing is
    // thrown.
    backend->attachVram(nullptr, 12);
    EXPECT_EQ(backend->vram(), nullptr);
    // Starts with five bytes so that an empty result proves copyVram clears its destination when
    // detached.
    std::vector<uint8_t> copy(5);
    backend->copyVram(copy);
    EXPECT_TRUE(copy.empty());
    backend->writePixel(kPSMCT32, 0, 1, 0, 0, 7);
    EXPECT_EQ(backend->readPixel(kPSMCT32, 0, 1, 0, 0), 0u);
}

TEST_F(GSCpuBackendTest, PixelsAndVramCopyGoThroughTheFormatTables) {
    // The added 64 lies above the low six bits of the format number and must be ignored. Pixel (2,
    // 0) lands at byte 16, lowest byte first, hence 0x44 there.
    backend->writePixel(kPSMCT32 + 64, 0, 1, 2, 0, 0x11223344);
    EXPECT_EQ(vram[16], 0x44);
    EXPECT_EQ(backend->readPixel(kPSMCT24, 0, 1, 2, 0), 0x223344u);
    backend->writePixel(3, 0, 1, 0, 0, 0xFFFFFFFF);  // no format: nothing written
    EXPECT_EQ(vram[0], 0);
    // Pixel (2, 0) still holds 0x11223344, so a zero here comes from the refused format and not
    // from blank memory.
    EXPECT_EQ(backend->readPixel(3, 0, 1, 2, 0), 0u);
    std::vector<uint8_t> copy;
    backend->copyVram(copy);
    EXPECT_EQ(copy, vram);
}

TEST_F(GSCpuBackendTest, PrimitivesAreCountedOnlyWhenTheyHaveVertices) {
    GSPrimitive primitive;
    // The counter outlives a single backend, so only the difference from this value means
    // anything.
    const uint64_t before = gsPrimitivesAccepted.load();
    backend->drawPrimitive(primitive);
    EXPECT_EQ(gsPrimitivesAccepted.load(), before);
    primitive.vertexCount = 2;
    // Type 7 with vertices is counted as accepted but must leave VRAM untouched.
    primitive.prim.type = 7;
    backend->drawPrimitive(primitive);
    EXPECT_EQ(gsPrimitivesAccepted.load(), before + 1);
    EXPECT_EQ(std::vector<uint8_t>(vram.size(), 0), vram);
    backend->attachVram(nullptr, 0);
    backend->drawPrimitive(primitive);
    EXPECT_EQ(gsPrimitivesAccepted.load(), before + 1);
}

TEST_F(GSCpuBackendTest, ClutLoadDecisionFollowsCld) {
    struct Case {
        uint32_t cld;
        uint32_t cbp;
        bool loads;
        uint32_t cbp0, cbp1;  // after the write, from CBP0 = 100, CBP1 = 200
    };
    // CLD 4 and 5 load only when CBP differs from the register they compare with. With CLD 4, CBP
    // 100 equals CBP0 and is skipped, while 300 loads and becomes the new CBP0.
    const Case cases[] = {
        {0, 300, false, 100, 200}, {1, 300, true, 100, 200},  {2, 300, true, 300, 200},
        {3, 300, true, 100, 300},  {4, 100, false, 100, 200}, {4, 300, true, 300, 200},
        {5, 200, false, 100, 200}, {5, 300, true, 100, 300},  {6, 300, false, 100, 200},
        {7, 300, false, 100, 200},
    };
    for (const Case& c : cases) {
        // Both registers are set again for each row, so no case depends on the one before it.
        backend->cbp0_ = 100;
        backend->cbp1_ = 200;
        const uint32_t loadsBefore = backend->clutLoadCount();
        backend->loadClut(clutTexture(kPSMT8, kPSMCT32, 0, 0, c.cld, c.cbp), GSTexClut{});
        EXPECT_EQ(backend->clutLoadCount() - loadsBefore, c.loads ? 1u : 0u) << "CLD " << c.cld << " CBP " << c.cbp;
        EXPECT_EQ(backend->cbp0_, c.cbp0) << "CLD " << c.cld << " CBP " << c.cbp;
        EXPECT_EQ(backend->cbp1_, c.cbp1) << "CLD " << c.cld << " CBP " << c.cbp;
    }
    // Only the indexed formats load.
    const uint32_t loadsBefore = backend->clutLoadCount();
    backend->loadClut(clutTexture(kPSMCT32, kPSMCT32, 0, 0, 1, 0), GSTexClut{});
    EXPECT_EQ(backend->clutLoadCount(), loadsBefore);
    // A CLUT format without a reader counts the load but writes no entry.
    std::fill(vram.begin(), vram.end(), 0x5A);
    // Entry 0 is still zero from the earlier loads of cleared VRAM, so any read of the 0x5A fill
    // would show up in it.
    backend->loadClut(clutTexture(kPSMT4, 48, 0, 0, 1, 0), GSTexClut{});
    EXPECT_EQ(backend->clutLoadCount(), loadsBefore + 1);
    EXPECT_EQ(backend->clut()[0], 0u);
}

// Each CLUT pixel holds its own coordinates: low half (y << 8) | x, high half
// 0x8000 | n for a distinct top.
uint32_t clutPixel(uint32_t x, uint32_t y) { return (0x8000u | (y << 8) | x) << 16 | (y << 8) | x; }

TEST_F(GSCpuBackendTest, ClutEntriesLandByCsaAndComeFromTheirCsmPixels) {
    // The three pictures start at blocks 64, 96 and 160, with 256 bytes to a block, and do not
    // overlap. The last is four units wide, so its rows reach x = 255.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x) GSPixelAccess::writeCT32(vram.data(), 64, 1, x, y, clutPixel(x, y));
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x) GSPixelAccess::writeCT16(vram.data(), 96, 1, x, y, (y << 8) | x);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 256; ++x) GSPixelAccess::writeCT32(vram.data(), 160, 4, x, y, clutPixel(x, y));
    // Fetched once and read after every load below, so it has to point at the live CLUT storage.
    const uint16_t* clut = backend->clut();

    // 8-bit texture, 32-bit CSM1 CLUT: a 16 x 16 picture in the CSM1 order.
    backend->loadClut(clutTexture(kPSMT8, kPSMCT32, 0, 0, 1, 64), GSTexClut{});
    // Bits 0-2 of n give the low bits of x, bit 3 the low bit of y, bit 4 adds 8 to x and bits 5-7
    // give the rest of y. Entry 31 is thus x = 7 + 8 = 15, y = 1.
    const struct { uint32_t n, x, y; } csm1[] = {{0, 0, 0}, {7, 7, 0}, {8, 0, 1}, {16, 8, 0}, {31, 15, 1}, {32, 0, 2}, {255, 15, 15}};
    for (const auto& e : csm1) {
        EXPECT_EQ(clut[e.n], clutPixel(e.x, e.y) & 0xFFFF) << e.n;
        EXPECT_EQ(clut[256 + e.n], clutPixel(e.x, e.y) >> 16) << e.n;
    }

    // The same with CSA 2 over a cleared picture replaces entries 32-255 only.
    std::fill(vram.begin() + 64 * 256, vram.begin() + 96 * 256, 0);
    backend->loadClut(clutTexture(kPSMT8, kPSMCT32, 0, 2, 1, 64), GSTexClut{});
    EXPECT_EQ(clut[0], clutPixel(0, 0) & 0xFFFF);
    EXPECT_EQ(clut[256 + 31], clutPixel(15, 1) >> 16);
    EXPECT_EQ(clut[32], 0u);
    EXPECT_EQ(clut[256 + 255], 0u);
    // Restores the picture cleared above, which the cases with CBP 64 read again.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x) GSPixelAccess::writeCT32(vram.data(), 64, 1, x, y, clutPixel(x, y));

    // The other layouts: entry n at (CSA x 16 + n), wrapped in 512 for a
    // 16-bit CLUT and split into two 256-entry halves for a 32-bit one.
    struct Case {
        uint32_t psm, cpsm, csm, csa, cbp;
        GSTexClut texclut;
        uint32_t n, index;  // entry n of the load lands at index
        uint32_t x, y;      // from this CLUT pixel
    };
    // In the first row CSA 17 keeps its low four bits, 1, so entry 5 lands at 16 + 5. In the last
    // row 16 + 250 = 266 passes the end of a 256-entry half and wraps to 10.
    const Case cases[] = {
        {kPSMT4, kPSMCT32, 0, 17, 64, {}, 5, 16 + 5, 5, 0},     // CSA taken as 4 bits
        {kPSMT4HH, kPSMCT32, 0, 0, 64, {}, 9, 9, 1, 1},         // a 4-bit CLUT is 8 x 2
        {kPSMT4, kPSMCT16, 0, 31, 96, {}, 15, 511, 7, 1},
        {kPSMT8, kPSMCT16S, 0, 3, 96, {}, 255, 303, 15, 15},    // CT16S reads its own layout
        {kPSMT4, kPSMCT32, 1, 1, 64, {1, 2, 5}, 3, 16 + 3, 35, 5},  // CSM2: COU x 16 + n, COV
        {kPSMT8, kPSMCT32, 1, 1, 160, {4, 0, 9}, 250, 10, 250, 9},  // a 4-unit-wide CLUT buffer
    };
    for (const Case& c : cases) {
        // No expected value equals 0xEEEE, so an entry left unwritten cannot pass on data from the
        // previous case.
        std::fill(std::begin(backend->clut_), std::end(backend->clut_), 0xEEEE);
        backend->loadClut(clutTexture(c.psm, c.cpsm, c.csm, c.csa, 1, c.cbp), c.texclut);
        uint32_t expected = 0;
        // The picture at block 96 was written in CT16 order, so the coordinate formula does not
        // hold for CT16S; the expected value is read back through that format's own accessor.
        if (c.cpsm == kPSMCT16S) expected = GSPixelAccess::readCT16S(vram.data(), 96, 1, c.x, c.y);
        else if (c.cpsm == kPSMCT16) expected = (c.y << 8) | c.x;
        else expected = clutPixel(c.x, c.y);
        EXPECT_EQ(clut[c.index], expected & 0xFFFF) << "psm " << c.psm << " n " << c.n;
        if (c.cpsm == kPSMCT32) {
            EXPECT_EQ(clut[256 + c.index], expected >> 16) << "psm " << c.psm << " n " << c.n;
        }
    }
}

TEST_F(GSCpuBackendTest, ResetAndTextureFlushEmptyTheState) {
    // CLD 2 stores 77 in CBP0, which gives the reset below a nonzero register to clear.
    backend->loadClut(clutTexture(kPSMT8, kPSMCT32, 0, 0, 2, 77), GSTexClut{});
    backend->clut_[5] = 9;
    backend->pageCache_.tag = 0;
    backend->textureFlush();
    EXPECT_EQ(backend->pageCache_.tag, GSTexturePageCache::kEmpty);
    // Planted again after the flush, so that reset has to empty the page cache by itself.
    backend->pageCache_.tag = 0;
    backend->reset();
    EXPECT_EQ(backend->cbp0_, 0u);
    EXPECT_EQ(backend->clut_[5], 0u);
    EXPECT_EQ(backend->pageCache_.tag, GSTexturePageCache::kEmpty);
    // Reset clears registers and caches but keeps the attached VRAM.
    EXPECT_EQ(backend->vram(), vram.data());
    EXPECT_EQ(backend->transferStatus().direction, kGSTransferNone);
}

}  // namespace
