// The fill of a flat sprite: an untextured sprite on a PSMCT32 frame without
// fog, alpha test, DATE, blend or FBMSK, with ZTST ALWAYS and a depth buffer
// that is not written or is PSMZ24 or PSMZ32. Games clear their buffers this
// way every frame. Every frame word becomes the same colour (with FBA's top
// bit) and every depth word the same depth (PSMZ24 keeps each word's top
// byte), so the words are stored without the pixel pipeline: whole 64x32
// pages (8 KiB) and 8x8 blocks (256 bytes), contiguous in both layouts, as
// runs, the edges word by word.
// Where the frame and the depth buffer share a page the two are stored pixel
// by pixel in the pipeline's order, frame word first.

#include <algorithm>
#include <cstring>

#include "renderer/cpu_backend.h"
#include "renderer/fast_fragment.h"
#include "renderer/memory_layout.h"

namespace {

using gs_detail::fastLoad32;
using gs_detail::fastStore32;

constexpr uint32_t kVramPages = kGSVramBytes / kGSPageBytes;

// One buffer of word-sized pixels: its base (in blocks, page-aligned), its
// width in pages, its swizzle table, and the word stored (keeping the stored
// bits of keep).
struct WordPlane {
    uint8_t* memory;
    uint32_t base, width;
    const uint16_t (*table)[32][32][64];
    uint32_t value, keep;

    uint32_t address(uint32_t x, uint32_t y) const { return gsWordAddress(*table, base, width, x, y); }
    void store(uint32_t address) const {
        fastStore32(memory, address, keep == 0 ? value : (fastLoad32(memory, address) & keep) | value);
    }
    // The words of 256 contiguous bytes (an 8x8 block) or 8 KiB (a page).
    template <uint32_t kWords>
    void storeRun(uint32_t runAddress) const {
        // Locals: byte stores may alias the members, which would keep the loop scalar.
        uint8_t* const run = memory + runAddress;
        const uint32_t word = value, kept = keep;
        if (kept == 0 && word == (word & 0xFFu) * 0x01010101u) {
            std::memset(run, int(word & 0xFFu), 4 * kWords);  // a word of one repeated byte, as clears to 0 are
        } else if (kept == 0) {
            for (uint32_t i = 0; i < kWords; ++i) fastStore32(run, 4 * i, word);
        } else {
            for (uint32_t i = 0; i < kWords; ++i) fastStore32(run, 4 * i, (fastLoad32(run, 4 * i) & kept) | word);
        }
    }
    // The page of pixel (x, y), unwrapped: every page a rectangle touches lies
    // between those of its first and last pixel.
    uint32_t pageOf(uint32_t x, uint32_t y) const { return (base >> 5) + width * (y >> 5) + (x >> 6); }
};

void fillColumnsOfRows(const WordPlane& plane, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    for (uint32_t y = y0; y <= y1; ++y)
        for (uint32_t x = x0; x <= x1; ++x) plane.store(plane.address(x, y));
}

// The rectangle x0-x1, y0-y1 (inclusive), within one row of pages: rows of
// whole blocks block by block, the rest word by word.
void fillBlocks(const WordPlane& plane, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    if (x0 > x1) return;
    uint32_t y = y0;
    while (y <= y1) {
        if ((y & 7) != 0 || y1 - y < 7) {
            fillColumnsOfRows(plane, x0, x1, y, y);
            ++y;
            continue;
        }
        const uint32_t blocksFrom = (x0 + 7) & ~7u;
        const uint32_t blocksTo = (x1 + 1) & ~7u;  // one past the last whole block's last column
        if (blocksFrom >= blocksTo) {
            fillColumnsOfRows(plane, x0, x1, y, y + 7);
        } else {
            if (x0 < blocksFrom) fillColumnsOfRows(plane, x0, blocksFrom - 1, y, y + 7);
            for (uint32_t x = blocksFrom; x < blocksTo; x += 8) plane.storeRun<64>(plane.address(x, y) & ~0xFFu);
            if (blocksTo <= x1) fillColumnsOfRows(plane, blocksTo, x1, y, y + 7);
        }
        y += 8;
    }
}

// The rectangle x0-x1, y0-y1 (inclusive): whole 64x32 pages as one run each,
// the rest by fillBlocks. The order is free: every word stored is the same.
void fillPlane(const WordPlane& plane, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    uint32_t y = y0;
    while (y <= y1) {
        const uint32_t pageRowEnd = std::min(y1, y | 31u);
        const uint32_t pagesFrom = (x0 + 63) & ~63u;
        const uint32_t pagesTo = (x1 + 1) & ~63u;  // one past the last whole page's last column
        if ((y & 31) != 0 || pageRowEnd != (y | 31u) || pagesFrom >= pagesTo) {
            fillBlocks(plane, x0, x1, y, pageRowEnd);
        } else {
            if (x0 < pagesFrom) fillBlocks(plane, x0, pagesFrom - 1, y, pageRowEnd);
            for (uint32_t x = pagesFrom; x < pagesTo; x += 64) plane.storeRun<2048>(plane.address(x, y) & ~0x1FFFu);
            if (pagesTo <= x1) fillBlocks(plane, pagesTo, x1, y, pageRowEnd);
        }
        y = pageRowEnd + 1;
    }
}

// Whether two page ranges share a page of VRAM, whose addresses wrap at 4 MiB.
bool pageRangesMeet(uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1) {
    if (a1 - a0 >= kVramPages - 1 || b1 - b0 >= kVramPages - 1) return true;
    return (b0 - a0) % kVramPages <= a1 - a0 || (a0 - b0) % kVramPages <= b1 - b0;
}

}  // namespace

bool GSCpuBackend::fillFlatSprite(const GSDrawState& state, uint32_t colour, uint32_t z, int32_t firstColumn,
                                  int32_t firstRow, int32_t lastColumn, int32_t lastRow) {
    // Each condition is one place where the pipeline would read memory or
    // store something other than the one word.
    if (state.verification || !state.frameIsCT32 || state.frameMask != 0 || state.fge || state.ate ||
        state.dateEffective || state.abe || state.ztst != 1)
        return false;
    const bool writeDepth = !state.zmsk;
    if (writeDepth && state.zPsm != kPSMZ24 && state.zPsm != kPSMZ32) return false;

    const uint32_t x0 = uint32_t(firstColumn), x1 = uint32_t(lastColumn);
    const uint32_t y0 = uint32_t(firstRow), y1 = uint32_t(lastRow);
    const WordPlane frame{state.localMemory, state.frameBase, state.frameWidth, &gsSwizzle.ct32,
                          colour | (state.fba ? 0x80000000u : 0u), 0};
    if (!writeDepth) {
        fillPlane(frame, x0, x1, y0, y1);
        return true;
    }
    const bool z24 = state.zPsm == kPSMZ24;
    const WordPlane depth{state.localMemory, state.zBase, state.frameWidth, &gsSwizzle.z32,
                          z24 ? z & 0xFFFFFFu : z, z24 ? 0xFF000000u : 0u};
    if (pageRangesMeet(frame.pageOf(x0, y0), frame.pageOf(x1, y1), depth.pageOf(x0, y0), depth.pageOf(x1, y1))) {
        for (uint32_t y = y0; y <= y1; ++y) {
            for (uint32_t x = x0; x <= x1; ++x) {
                frame.store(frame.address(x, y));
                depth.store(depth.address(x, y));
            }
        }
        return true;
    }
    fillPlane(frame, x0, x1, y0, y1);
    fillPlane(depth, x0, x1, y0, y1);
    return true;
}
