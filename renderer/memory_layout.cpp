/*
 * Holds the block orders and builds from them the swizzle tables that the address helpers and
 * drawers index. For each of the 32 block offsets a base pointer can have inside a page, fillTable
 * joins the block's number with the pixel's place in that block. buildSwizzleTables has to run
 * before anything reads gsSwizzle, which is all zeros until then.
 */
#include "renderer/memory_layout.h"

#include <mutex>

const uint8_t gsBlockOrderCT32[4][8] = {
    {0, 1, 4, 5, 16, 17, 20, 21},
    {2, 3, 6, 7, 18, 19, 22, 23},
    {8, 9, 12, 13, 24, 25, 28, 29},
    {10, 11, 14, 15, 26, 27, 30, 31},
};

// Each entry is the CT32 one at the same position xor 24: 0 becomes 24, 20 becomes 12. Both 16-bit
// depth orders relate to their colour orders in the same way.
const uint8_t gsBlockOrderZ32[4][8] = {
    {24, 25, 28, 29, 8, 9, 12, 13},
    {26, 27, 30, 31, 10, 11, 14, 15},
    {16, 17, 20, 21, 0, 1, 4, 5},
    {18, 19, 22, 23, 2, 3, 6, 7},
};

const uint8_t gsBlockOrderCT16[8][4] = {
    {0, 2, 8, 10},   {1, 3, 9, 11},   {4, 6, 12, 14},  {5, 7, 13, 15},
    {16, 18, 24, 26}, {17, 19, 25, 27}, {20, 22, 28, 30}, {21, 23, 29, 31},
};

const uint8_t gsBlockOrderCT16S[8][4] = {
    {0, 2, 16, 18},  {1, 3, 17, 19},  {8, 10, 24, 26}, {9, 11, 25, 27},
    {4, 6, 20, 22},  {5, 7, 21, 23},  {12, 14, 28, 30}, {13, 15, 29, 31},
};

const uint8_t gsBlockOrderZ16[8][4] = {
    {24, 26, 16, 18}, {25, 27, 17, 19}, {28, 30, 20, 22}, {29, 31, 21, 23},
    {8, 10, 0, 2},    {9, 11, 1, 3},    {12, 14, 4, 6},   {13, 15, 5, 7},
};

const uint8_t gsBlockOrderZ16S[8][4] = {
    {24, 26, 8, 10}, {25, 27, 9, 11}, {16, 18, 0, 2},  {17, 19, 1, 3},
    {28, 30, 12, 14}, {29, 31, 13, 15}, {20, 22, 4, 6}, {21, 23, 5, 7},
};

alignas(64) GSSwizzleTables gsSwizzle;

namespace {

// One table: page of pageW x pageH pixels in blocks of blockW x blockH, the
// block order, the shift of a block in units and the unit order in a block.
template <uint32_t PageW, uint32_t PageH, uint32_t BlockW, uint32_t BlockH, uint32_t Shift, typename Order,
          typename Column>
void fillTable(uint16_t (&table)[32][PageH][PageW], const Order& order, Column column) {
    for (uint32_t b = 0; b < 32; ++b)
        for (uint32_t y = 0; y < PageH; ++y)
            for (uint32_t x = 0; x < PageW; ++x) {
                // Not wrapped at 32: the sum can reach 62, and numbers past 31 fall in the next
                // page.
                const uint32_t block = order[y / BlockH][x / BlockW] + b;
                // For CT32 with b = 5, pixel (40, 10) is in block 19 + 5 = 24, so the entry is 24
                // * 64 + 16 = 1552. The largest entry, in T4, is 62 * 512 + 511 = 32255, which
                // fits 16 bits.
                table[b][y][x] = static_cast<uint16_t>((block << Shift) + column(x % BlockW, y % BlockH));
            }
}

}  // namespace

void buildSwizzleTables() {
    static std::once_flag once;
    // Threads that arrive during the fill wait here until it is complete.
    std::call_once(once, [] {
        // The shift is log2 of the units in a 256-byte block: 64 words, 128 halfwords, 256 bytes
        // or 512 nibbles. It must agree with the block's width times height.
        fillTable<64, 32, 8, 8, 6>(gsSwizzle.ct32, gsBlockOrderCT32, gsColumnIndex32);
        fillTable<64, 32, 8, 8, 6>(gsSwizzle.z32, gsBlockOrderZ32, gsColumnIndex32);
        fillTable<64, 64, 16, 8, 7>(gsSwizzle.ct16, gsBlockOrderCT16, gsColumnIndex16);
        fillTable<64, 64, 16, 8, 7>(gsSwizzle.ct16s, gsBlockOrderCT16S, gsColumnIndex16);
        fillTable<64, 64, 16, 8, 7>(gsSwizzle.z16, gsBlockOrderZ16, gsColumnIndex16);
        fillTable<64, 64, 16, 8, 7>(gsSwizzle.z16s, gsBlockOrderZ16S, gsColumnIndex16);
        fillTable<128, 64, 16, 16, 8>(gsSwizzle.t8, gsBlockOrderCT32, gsColumnIndex8);
        fillTable<128, 128, 32, 16, 9>(gsSwizzle.t4, gsBlockOrderCT16, gsColumnIndex4);
    });
}

// Counts the bits of pixel data, not the step in memory: PSMT8H gives 8 although its pixels are
// addressed as 32-bit words.
uint32_t gsBitsPerPixel(uint32_t psm) {
    switch (psm) {
        case kPSMCT24: case kPSMZ24: return 24;
        case kPSMCT16: case kPSMCT16S: case kPSMZ16: case kPSMZ16S: return 16;
        case kPSMT8: case kPSMT8H: return 8;
        case kPSMT4: case kPSMT4HL: case kPSMT4HH: return 4;
        default: return 32;
    }
}

