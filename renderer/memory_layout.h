#pragma once
// The GS local memory layout: the 13 pixel storage formats, the block order
// inside a page, the unit order inside a block, and the swizzle tables that
// turn both into one table load per pixel.
//
// VRAM is 4 MiB: 512 pages of 8 KiB, each 32 blocks of 256 bytes. A base
// pointer counts blocks, a buffer width counts 64-pixel units, and a buffer's
// pages run row by row.

#include <cstdint>

enum GSPsm : uint32_t {
    kPSMCT32 = 0,
    kPSMCT24 = 1,
    kPSMCT16 = 2,
    kPSMCT16S = 10,
    kPSMT8 = 19,
    kPSMT4 = 20,
    kPSMT8H = 27,
    kPSMT4HL = 36,
    kPSMT4HH = 44,
    kPSMZ32 = 48,
    kPSMZ24 = 49,
    kPSMZ16 = 50,
    kPSMZ16S = 58,
};

inline constexpr uint32_t kGSVramBytes = 0x400000;
inline constexpr uint32_t kGSPageBytes = 8192;
inline constexpr uint32_t kGSBlockBytes = 256;

// Block number at each block position of a page, rows top to bottom.
extern const uint8_t gsBlockOrderCT32[4][8];  // also PSMT8's block order
extern const uint8_t gsBlockOrderZ32[4][8];
extern const uint8_t gsBlockOrderCT16[8][4];  // also PSMT4's block order
extern const uint8_t gsBlockOrderCT16S[8][4];
extern const uint8_t gsBlockOrderZ16[8][4];
extern const uint8_t gsBlockOrderZ16S[8][4];

// Unit index of pixel (x, y) inside its block.
constexpr uint32_t gsColumnIndex32(uint32_t x, uint32_t y) {
    return 16 * (y >> 1) + 4 * (x >> 1) + 2 * (y & 1) + (x & 1);
}
constexpr uint32_t gsColumnIndex16(uint32_t x, uint32_t y) { return 2 * gsColumnIndex32(x & 7, y) + (x >> 3); }
// The byte and nibble layouts swap the halves of a row in every other pair of rows.
constexpr uint32_t gsColumnPairIndex(uint32_t x, uint32_t y) {
    const uint32_t r = (((y >> 1) ^ (y >> 2)) & 1) ? 4 : 0;
    return 4 * (((x ^ r) & 7) >> 1) + 2 * (y & 1) + (x & 1);
}
constexpr uint32_t gsColumnIndex8(uint32_t x, uint32_t y) {
    return 64 * (y >> 2) + 4 * gsColumnPairIndex(x, y) + 2 * (x >> 3) + ((y >> 1) & 1);
}
constexpr uint32_t gsColumnIndex4(uint32_t x, uint32_t y) {
    return 128 * (y >> 2) + 8 * gsColumnPairIndex(x, y) + 2 * (x >> 3) + ((y >> 1) & 1);
}

// Entries count units (words, halfwords, bytes, nibbles) from the start of the
// base pointer's page, indexed [bp & 31][y in page][x in page]; a block number
// plus the base's offset past 31 reaches into the next page. T4 follows T8
// directly (512 KiB past its start): the drawers rely on that order.
struct GSSwizzleTables {
    uint16_t ct32[32][32][64];
    uint16_t z32[32][32][64];
    uint16_t ct16[32][64][64];
    uint16_t ct16s[32][64][64];
    uint16_t z16[32][64][64];
    uint16_t z16s[32][64][64];
    uint16_t t8[32][64][128];
    uint16_t t4[32][128][128];
};
extern GSSwizzleTables gsSwizzle;

// Fills gsSwizzle once per process; later calls return at once.
void buildSwizzleTables();

// 24, 16, 8 or 4 for the formats of that size; 32 for every other code.
uint32_t gsBitsPerPixel(uint32_t psm);

// Page size in pixels, for every code (codes outside 2-58 count as 64 x 32).
struct GSPageSize {
    uint32_t width;
    uint32_t height;
};
inline GSPageSize gsPageSize(uint32_t psm) {
    if (psm < 2 || psm > 58) return {64, 32};
    const uint32_t width = (psm == kPSMT8 || psm == kPSMT4) ? 128 : 64;
    uint32_t height = 32;
    if (psm == kPSMCT16 || psm == kPSMCT16S || psm == kPSMT8 || psm == kPSMZ16 || psm == kPSMZ16S) height = 64;
    if (psm == kPSMT4) height = 128;
    return {width, height};
}

// Byte address of a pixel in a word-sized format (CT32 table for colour and
// the T8H/T4HL/T4HH formats, Z32 for depth).
inline uint32_t gsWordAddress(const uint16_t (&table)[32][32][64], uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    const uint32_t page = (bp >> 5) + (x >> 6) + (y >> 5) * bw;
    return (page * kGSPageBytes + table[bp & 31][y & 31][x & 63] * 4u) & 0x3FFFFCu;
}

inline uint32_t gsHalfAddress(const uint16_t (&table)[32][64][64], uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    const uint32_t page = (bp >> 5) + (x >> 6) + (y >> 6) * bw;
    return (page * kGSPageBytes + table[bp & 31][y & 63][x & 63] * 2u) & 0x3FFFFEu;
}

// PSMT8 and PSMT4 pages are 128 pixels wide: bw / 2 pages per row.
inline uint32_t gsT8Address(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    const uint32_t page = (bp >> 5) + (x >> 7) + (y >> 6) * (bw >> 1);
    return (page * kGSPageBytes + gsSwizzle.t8[bp & 31][y & 63][x & 127]) & 0x3FFFFFu;
}

// Nibble index: the byte is (index >> 1) & 0x3FFFFF, the low nibble for an even index.
inline uint32_t gsT4NibbleIndex(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    const uint32_t page = (bp >> 5) + (x >> 7) + (y >> 7) * (bw >> 1);
    return page * (kGSPageBytes * 2) + gsSwizzle.t4[bp & 31][y & 127][x & 127];
}
