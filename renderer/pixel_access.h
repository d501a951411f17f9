#pragma once
// GSPixelAccess: one read and one write function per pixel storage format,
// addressing VRAM through the swizzle tables. Every address wraps inside
// 4 MiB, so no base, width or coordinate reaches outside a VRAM of at least
// 4 MiB. The functions keep no state: any thread may call them on disjoint
// pixels.

#include <cstdint>
#include <cstring>

#include "renderer/memory_layout.h"

using GSPixelRead = uint32_t (*)(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
using GSPixelWrite = void (*)(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);

namespace GSPixelAccess {

uint32_t readCT32(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
uint32_t readCT24(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
uint32_t readCT16(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
uint32_t readCT16S(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
uint32_t readT8(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
uint32_t readT4(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
uint32_t readT8H(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
uint32_t readT4HL(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
uint32_t readT4HH(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
uint32_t readZ32(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
uint32_t readZ24(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
uint32_t readZ16(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
uint32_t readZ16S(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
// The read of a code without a format of its own: 0.
uint32_t readNone(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);

void writeCT32(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
void writeCT24(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
void writeCT16(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
void writeCT16S(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
void writeT8(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
void writeT4(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
void writeT8H(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
void writeT4HL(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
void writeT4HH(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
void writeZ32(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
void writeZ24(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
void writeZ16(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
void writeZ16S(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
// The write of a code without a format of its own: nothing.
void writeNone(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);

// The pair of a code (0-63); codes without a format get readNone/writeNone.
GSPixelRead reader(uint32_t psm);
GSPixelWrite writer(uint32_t psm);

}  // namespace GSPixelAccess

// One VRAM page copied for texel reads, and the VRAM byte offset of that page
// (all bits set = empty). Writes to VRAM do not refresh it; its owner empties
// it at TEXFLUSH, reset, attach and a change of drawing target.
struct GSTexturePageCache {
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    alignas(64) uint8_t page[kGSPageBytes];
    uint32_t tag = kEmpty;

    // Makes the slot hold the page of byte address A (taken modulo 4 MiB) of
    // the texture memory and gives the copy; the texel lies at A & 0x1FFF,
    // which the caller masks to the texel's size.
    const uint8_t* texelAt(const uint8_t* vram, uint32_t address) {
        const uint32_t pageBase = address & 0x3FE000u;
        if (tag != pageBase) {
            std::memcpy(page, vram + pageBase, kGSPageBytes);
            tag = pageBase;
        }
        return page;
    }
    // Empties the slot; the bytes stay and are not read before the next copy.
    void invalidate() { tag = kEmpty; }
};

// A read of any format through the page cache; 0 for codes without a format.
uint32_t readTexelSwizzled(GSTexturePageCache& cache, const uint8_t* vram, uint32_t psm, uint32_t bp, uint32_t bw,
                           uint32_t x, uint32_t y);
