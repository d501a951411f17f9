/*
 * Checks how pixels of the GS storage formats map to bytes of its 4 MiB local memory. The tests
 * fetch a reader or writer by format code, run it on a plain byte vector, and compare the outcome
 * with fixed byte offsets, with values read back, or with the cached texel path. The fixture
 * builds the swizzle tables before a test body runs and supplies the vector filled with zeros. The
 * last two tests use no pixel memory: they check bits per pixel, page sizes and the spacing of the
 * T8 and T4 tables.
 */
#include "renderer/pixel_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

struct Format {
    uint32_t psm;
    const char* name;
};

// This list also defines which codes count as known: CodesWithoutAFormatReadZeroAndWriteNothing
// expects a code below 64 that is not listed here to read 0 and store nothing. A newly supported
// format must therefore be added here.
const Format kFormats[] = {
    {kPSMCT32, "CT32"}, {kPSMCT24, "CT24"}, {kPSMCT16, "CT16"}, {kPSMCT16S, "CT16S"}, {kPSMT8, "T8"},
    {kPSMT4, "T4"},     {kPSMT8H, "T8H"},   {kPSMT4HL, "T4HL"}, {kPSMT4HH, "T4HH"},   {kPSMZ32, "Z32"},
    {kPSMZ24, "Z24"},   {kPSMZ16, "Z16"},   {kPSMZ16S, "Z16S"},
};

// The value bits a format stores.
uint32_t valueMask(uint32_t psm) {
    const uint32_t bits = gsBitsPerPixel(psm);
    // 32 bits needs its own branch because shifting a 32-bit value by 32 is undefined in C++. 24
    // bits gives 0xFFFFFF and 4 bits gives 0xF.
    return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// GoogleTest constructs a new fixture object for each test, so a test never sees VRAM contents
// left by another one. Within a test the contents persist, and loops that need a known background
// must refill it themselves.
class GSPixelAccessTest : public ::testing::Test {
protected:
    void SetUp() override { buildSwizzleTables(); }

    // Writes an all-ones pixel into zeroed VRAM and reports the first byte it
    // changed and that byte's value.
    std::pair<ptrdiff_t, uint8_t> probe(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
        // Without this, the search below could stop at a byte written by an earlier probe.
        std::fill(vram.begin(), vram.end(), 0);
        GSPixelAccess::writer(psm)(vram.data(), bp, bw, x, y, 0xFFFFFFFFu);
        // The search runs upward, so a pixel of several bytes reports its lowest address. A 4-bit
        // pixel shows which half of the byte it took: 0x0F or 0xF0.
        const auto it = std::find_if(vram.begin(), vram.end(), [](uint8_t b) { return b != 0; });
        // No expected offset is negative, so a writer that stored nothing fails the comparison.
        if (it == vram.end()) return {-1, 0};
        return {it - vram.begin(), *it};
    }

    std::vector<uint8_t> vram = std::vector<uint8_t>(kGSVramBytes, 0);
};

TEST_F(GSPixelAccessTest, PixelsLandOnTheirBytes) {
    struct Case {
        // bp counts 256-byte blocks and bw counts units of 64 pixels.
        uint32_t psm, bp, bw, x, y;
        ptrdiff_t byte;
        uint8_t value;  // the first changed byte: 0xFF, or 0x0F / 0xF0 for a nibble
    };
    // Offsets are block number times 256 plus the place inside the block, with 32 blocks to an
    // 8192-byte page. With bw 10, CT32 row 32 starts ten pages on, at 10 * 8192 = 81920. With base
    // 31, CT32 pixel (8, 0) is in block 31 + 1 = 32, the first byte of the next page, 8192.
    const Case cases[] = {
        // Column order and block and page steps of the 32-bit layout.
        {kPSMCT32, 0, 10, 0, 0, 0, 0xFF},        {kPSMCT32, 0, 10, 1, 0, 4, 0xFF},
        {kPSMCT32, 0, 10, 2, 0, 16, 0xFF},       {kPSMCT32, 0, 10, 0, 1, 8, 0xFF},
        {kPSMCT32, 0, 10, 8, 0, 256, 0xFF},      {kPSMCT32, 0, 10, 16, 0, 1024, 0xFF},
        {kPSMCT32, 0, 10, 64, 0, 8192, 0xFF},    {kPSMCT32, 0, 10, 0, 32, 81920, 0xFF},
        {kPSMCT24, 0, 10, 2, 0, 16, 0xFF},       {kPSMCT24, 0, 10, 0, 8, 512, 0xFF},
        {kPSMZ32, 0, 10, 0, 0, 24 * 256, 0xFF},  {kPSMZ32, 0, 10, 32, 0, 8 * 256, 0xFF},
        {kPSMZ24, 0, 10, 0, 24, 18 * 256, 0xFF},
        // 16-bit: the halves of a row of 16 sit in the two halfwords of a word.
        {kPSMCT16, 0, 10, 8, 0, 2, 0xFF},        {kPSMCT16, 0, 10, 16, 0, 512, 0xFF},
        {kPSMCT16, 0, 10, 0, 8, 256, 0xFF},      {kPSMCT16, 0, 10, 0, 64, 81920, 0xFF},
        {kPSMCT16S, 0, 10, 32, 0, 16 * 256, 0xFF}, {kPSMCT16S, 0, 10, 0, 32, 4 * 256, 0xFF},
        {kPSMZ16, 0, 10, 0, 0, 24 * 256, 0xFF},  {kPSMZ16, 0, 10, 0, 32, 8 * 256, 0xFF},
        {kPSMZ16S, 0, 10, 32, 0, 8 * 256, 0xFF}, {kPSMZ16S, 0, 10, 0, 16, 16 * 256, 0xFF},
        // PSMT8: 128-pixel pages, bw / 2 pages per row, the swapped row halves.
        {kPSMT8, 0, 10, 1, 0, 4, 0xFF},          {kPSMT8, 0, 10, 8, 0, 2, 0xFF},
        {kPSMT8, 0, 10, 0, 2, 33, 0xFF},         {kPSMT8, 0, 10, 16, 0, 256, 0xFF},
        {kPSMT8, 0, 10, 0, 16, 512, 0xFF},       {kPSMT8, 0, 10, 128, 0, 8192, 0xFF},
        {kPSMT8, 0, 10, 0, 64, 5 * 8192, 0xFF},
        // PSMT4: nibbles, low first.
        {kPSMT4, 0, 10, 0, 0, 0, 0x0F},          {kPSMT4, 0, 10, 4, 2, 0, 0xF0},
        {kPSMT4, 0, 10, 8, 0, 1, 0x0F},          {kPSMT4, 0, 10, 32, 0, 512, 0x0F},
        {kPSMT4, 0, 10, 0, 16, 256, 0x0F},       {kPSMT4, 0, 10, 0, 128, 5 * 8192, 0x0F},
        // The formats in a word's top byte.
        {kPSMT8H, 0, 10, 1, 0, 7, 0xFF},         {kPSMT4HL, 0, 10, 0, 0, 3, 0x0F},
        {kPSMT4HH, 0, 10, 0, 0, 3, 0xF0},
        // A base inside a page carries its blocks into the next page.
        {kPSMCT32, 31, 10, 0, 0, 31 * 256, 0xFF}, {kPSMCT32, 31, 10, 8, 0, 8192, 0xFF},
        {kPSMT8, 30, 10, 32, 0, 8192 + 2 * 256, 0xFF}, {kPSMT4, 33, 10, 32, 0, 8192 + 3 * 256, 0x0F},
        {kPSMZ16, 8, 10, 0, 0, 8192, 0xFF},
        // PSMT8 with bw 1 has no whole page per row: every page row is the first.
        {kPSMT8, 0, 1, 0, 64, 0, 0xFF},
    };
    for (const Case& c : cases) {
        const auto [byte, value] = probe(c.psm, c.bp, c.bw, c.x, c.y);
        EXPECT_EQ(byte, c.byte) << "psm " << c.psm << " bp " << c.bp << " (" << c.x << "," << c.y << ")";
        EXPECT_EQ(value, c.value) << "psm " << c.psm << " bp " << c.bp << " (" << c.x << "," << c.y << ")";
    }
}

// Every pixel of a two-page buffer, written and read back, keeps its own
// value, and nothing lands outside the two pages. Each pass writes one slice
// of the pixel index, so two aliasing pixels differ in at least one pass.
TEST_F(GSPixelAccessTest, TwoPageBufferRoundTripsWithoutAliasing) {
    // Base 7 is not a multiple of 32 blocks, so the buffer straddles page boundaries, which base 0
    // does not exercise.
    for (const uint32_t bp : {0u, 7u}) {
        for (const Format& f : kFormats) {
            const GSPageSize page = gsPageSize(f.psm);
            const uint32_t width = page.width * 2;
            const uint32_t height = page.height;
            // The two pages lie side by side: a 64-pixel page gives width 128 and bw 2, a
            // 128-pixel page gives width 256 and bw 4.
            const uint32_t bw = width / 64;
            const uint32_t bits = gsBitsPerPixel(f.psm);
            const GSPixelRead read = GSPixelAccess::reader(f.psm);
            const GSPixelWrite write = GSPixelAccess::writer(f.psm);
            // The zero checks after the passes would otherwise trip over bytes left by the
            // previous format or base.
            std::fill(vram.begin(), vram.end(), 0);
            bool failed = false;
            // Sixteen bits cover the largest index: T4 has 256 * 128 = 32768 pixels, which need 15
            // bits. T4 takes four passes, at shifts 0, 4, 8 and 12. Pixels 0 and 256 store the
            // same nibble in three of them and differ only at shift 8, as 0 and 1. Formats of 16
            // bits or more need a single pass.
            for (uint32_t shift = 0; shift < 16 && !failed; shift += bits) {
                for (uint32_t y = 0; y < height; ++y)
                    for (uint32_t x = 0; x < width; ++x)
                        write(vram.data(), bp, bw, x, y, ((y * width + x) >> shift) & valueMask(f.psm));
                // Reading starts only after the whole buffer is written, so a pixel overwritten by
                // a later one is noticed.
                for (uint32_t y = 0; y < height && !failed; ++y)
                    for (uint32_t x = 0; x < width && !failed; ++x) {
                        const uint32_t expected = ((y * width + x) >> shift) & valueMask(f.psm);
                        const uint32_t got = read(vram.data(), bp, bw, x, y);
                        if (got != expected) {
                            ADD_FAILURE() << f.name << " bp " << bp << " (" << x << "," << y << ") shift " << shift
                                          << ": " << got << " != " << expected;
                            // Ends the loops for this format after one report, since one wrong
                            // address rule could otherwise produce thousands. The next format
                            // still runs.
                            failed = true;
                        }
                    }
            }
            // For base 7 the range is 7 * 256 = 1792 up to 1792 + 16384 = 18176. For base 0 the
            // part before it is empty, and all_of is true for an empty range.
            const size_t begin = bp * kGSBlockBytes, end = begin + 2 * kGSPageBytes;
            EXPECT_TRUE(std::all_of(vram.begin(), vram.begin() + begin, [](uint8_t b) { return b == 0; })) << f.name;
            EXPECT_TRUE(std::all_of(vram.begin() + end, vram.end(), [](uint8_t b) { return b == 0; })) << f.name;
        }
    }
}

TEST_F(GSPixelAccessTest, PartialWordWritesKeepTheOtherBits) {
    struct Case {
        uint32_t psm;
        uint32_t value;
        uint32_t word;  // the CT32 word after the write over 0x12345678
        uint32_t read;
    };
    // Value bits beyond the format's width are dropped. T8H stores only 0xDD of 0xAABBCCDD, in the
    // top byte. T4HL replaces the low nibble of the top byte, 0x12 to 0x1A, and T4HH the high
    // nibble, 0x12 to 0xA2.
    const Case cases[] = {
        {kPSMCT24, 0xAABBCCDD, 0x12BBCCDD, 0xBBCCDD},
        {kPSMT8H, 0xAABBCCDD, 0xDD345678, 0xDD},
        {kPSMT4HL, 0xFFFFFFFA, 0x1A345678, 0xA},
        {kPSMT4HH, 0xFFFFFFFA, 0xA2345678, 0xA},
    };
    for (const Case& c : cases) {
        // The word is restored for each case, because the cases write to the same pixel and would
        // otherwise build on one another.
        GSPixelAccess::writeCT32(vram.data(), 0, 1, 3, 5, 0x12345678);
        GSPixelAccess::writer(c.psm)(vram.data(), 0, 1, 3, 5, c.value);
        EXPECT_EQ(GSPixelAccess::readCT32(vram.data(), 0, 1, 3, 5), c.word) << c.psm;
        EXPECT_EQ(GSPixelAccess::reader(c.psm)(vram.data(), 0, 1, 3, 5), c.read) << c.psm;
    }
    GSPixelAccess::writeZ32(vram.data(), 0, 1, 0, 0, 0x12345678);
    GSPixelAccess::writeZ24(vram.data(), 0, 1, 0, 0, 0xFFABCDEF);
    EXPECT_EQ(GSPixelAccess::readZ32(vram.data(), 0, 1, 0, 0), 0x12ABCDEFu);
    // PSMT4 keeps the neighbour nibble of its byte.
    GSPixelAccess::writeT4(vram.data(), 0, 1, 0, 0, 0x3);
    // T4 pixels (0, 0) and (4, 2) share byte 0, as low and high nibble, so the byte ends as 0xC3.
    GSPixelAccess::writeT4(vram.data(), 0, 1, 4, 2, 0xC);
    EXPECT_EQ(GSPixelAccess::readT4(vram.data(), 0, 1, 0, 0), 0x3u);
    EXPECT_EQ(GSPixelAccess::readT4(vram.data(), 0, 1, 4, 2), 0xCu);
}

// In a VRAM of exactly 4 MiB (ASan checks its ends), no base, width or
// coordinate reaches outside.
TEST_F(GSPixelAccessTest, AnyAddressStaysInsideFourMiB) {
    // Base 0x3FFF is the last 256-byte block of 4 MiB, so larger bases must wrap. The two largest
    // values probe the limits of signed and unsigned 32-bit arithmetic.
    const uint32_t extremes[] = {0u, 1u, 0x3FFFu, 0x7FFFFFFFu, 0xFFFFFFFFu};
    for (const Format& f : kFormats)
        for (const uint32_t bp : extremes)
            for (const uint32_t bw : {0u, 63u, 0xFFFFFFFFu})
                for (const uint32_t x : extremes)
                    for (const uint32_t y : extremes) {
                        // There is no expectation here: the test fails only through a crash or a
                        // sanitizer report, so without ASan a small overrun can go unnoticed.
                        GSPixelAccess::writer(f.psm)(vram.data(), bp, bw, x, y, 0xFFFFFFFFu);
                        (void)GSPixelAccess::reader(f.psm)(vram.data(), bp, bw, x, y);
                        // A cache kept across iterations could answer from a page it already holds
                        // and skip the VRAM access under test.
                        GSTexturePageCache cache;
                        (void)readTexelSwizzled(cache, vram.data(), f.psm, bp, bw, x, y);
                    }
}

TEST_F(GSPixelAccessTest, CodesWithoutAFormatReadZeroAndWriteNothing) {
    for (uint32_t psm = 0; psm < 64; ++psm) {
        const bool known = std::any_of(std::begin(kFormats), std::end(kFormats), [&](const Format& f) { return f.psm == psm; });
        if (known) continue;
        // The non-zero background makes both outcomes visible: a stray write of 0 would change
        // byte 0, and a read that reached memory would not return 0.
        std::fill(vram.begin(), vram.begin() + 4096, 0xEE);
        GSPixelAccess::writer(psm)(vram.data(), 0, 1, 0, 0, 0);
        EXPECT_EQ(vram[0], 0xEE) << psm;
        EXPECT_EQ(GSPixelAccess::reader(psm)(vram.data(), 0, 1, 0, 0), 0u) << psm;
        GSTexturePageCache cache;
        EXPECT_EQ(readTexelSwizzled(cache, vram.data(), psm, 0, 1, 0, 0), 0u) << psm;
        // An unknown code must not load a page either, so the tag stays at its empty value.
        EXPECT_EQ(cache.tag, GSTexturePageCache::kEmpty) << psm;
    }
}

TEST_F(GSPixelAccessTest, TexelReadsThroughThePageCacheMatchThePlainReads) {
    // The multiplied index scatters the byte values, so a read from a wrong address is likely to
    // differ. The product is formed before the shift, and the cast keeps the low 8 bits.
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    for (const Format& f : kFormats) {
        // One cache serves the whole grid of a format, so the reads cover both hits and page
        // changes.
        GSTexturePageCache cache;
        for (uint32_t y = 0; y < 300; y += 7)
            for (uint32_t x = 0; x < 300; x += 5)
                ASSERT_EQ(readTexelSwizzled(cache, vram.data(), f.psm + 64, 37, 5, x, y),
                          GSPixelAccess::reader(f.psm)(vram.data(), 37, 5, x, y))
                    << f.name << " (" << x << "," << y << ")";
    }
}

// Writes to VRAM do not update or empty the cache. Code that changes texture memory has to reset
// the tag before sampling it again, or it gets the old texels.
TEST_F(GSPixelAccessTest, PageCacheKeepsItsPageUntilEmptied) {
    GSTexturePageCache cache;
    GSPixelAccess::writeCT32(vram.data(), 64, 1, 3, 3, 0x11111111);
    EXPECT_EQ(readTexelSwizzled(cache, vram.data(), kPSMCT32, 64, 1, 3, 3), 0x11111111u);
    // The tag is the page's byte offset: block 64 is page 64 / 32 = 2, which gives 2 * 8192 =
    // 16384.
    EXPECT_EQ(cache.tag, 2u * kGSPageBytes);
    GSPixelAccess::writeCT32(vram.data(), 64, 1, 3, 3, 0x22222222);
    // The old value is the expected one here, since the tag still matches and the page is not
    // loaded again.
    EXPECT_EQ(readTexelSwizzled(cache, vram.data(), kPSMCT32, 64, 1, 3, 3), 0x11111111u);
    cache.tag = GSTexturePageCache::kEmpty;
    EXPECT_EQ(readTexelSwizzled(cache, vram.data(), kPSMCT32, 64, 1, 3, 3), 0x22222222u);
}

TEST(GSMemoryLayout, BitsPerPixelAndPageSizes) {
    // The pairs are format code and bits. The last two codes, 63 and 3, have no format and count
    // as 32 bits.
    const std::pair<uint32_t, uint32_t> bits[] = {{0, 32}, {1, 24}, {2, 16}, {10, 16}, {19, 8}, {20, 4}, {27, 8},
                                                   {36, 4}, {44, 4}, {48, 32}, {49, 24}, {50, 16}, {58, 16}, {63, 32},
                                                   {3, 32}};
    for (const auto& [psm, expected] : bits) EXPECT_EQ(gsBitsPerPixel(psm), expected) << psm;
    EXPECT_EQ(gsPageSize(kPSMT4).width, 128u);
    EXPECT_EQ(gsPageSize(kPSMT4).height, 128u);
    EXPECT_EQ(gsPageSize(kPSMT8).height, 64u);
    EXPECT_EQ(gsPageSize(kPSMZ24).height, 32u);
    EXPECT_EQ(gsPageSize(1).height, 32u);
    // Code 60 has no format and still gets a page width of 64, not 0.
    EXPECT_EQ(gsPageSize(60).width, 64u);
}

TEST(GSMemoryLayout, T4TableFollowsT8Table) {
    // Only addresses are taken, so the tables need not be built. The byte pointers make the
    // differences count bytes instead of table entries.
    const auto* t8 = reinterpret_cast<const uint8_t*>(&gsSwizzle.t8);
    const auto* t4 = reinterpret_cast<const uint8_t*>(&gsSwizzle.t4);
    // 512 KiB is 32 T8 entries of 16 KiB. An entry holds two bytes for each pixel of a 128 x 64
    // page, and a T4 entry of 32 KiB does the same for 128 x 128.
    EXPECT_EQ(t4 - t8, 512 * 1024);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&gsSwizzle.t8[1]) - t8, 16 * 1024);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&gsSwizzle.t4[1]) - t4, 32 * 1024);
}

}  // namespace
