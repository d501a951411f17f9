#pragma once
// The pages a primitive touches, as the banded renderer's queuing rules see
// them: VRAM pages it writes and texture pages it reads, split by the bits
// concerned (24-31 and 0-23), and the texture pages a snapshot must hold.

#include <cstdint>

#include "renderer/bande_pages.h"
#include "renderer/memory_layout.h"
#include "renderer/types.h"

struct GSPrimitiveFootprint {
    GSPageMask a;  // pages written in bits 24-31
    GSPageMask b;  // pages written in bits 0-23
    GSPageMask c;  // texture pages read in bits 24-31
    GSPageMask d;  // texture pages read in bits 0-23
    GSPageMask e;  // texture pages the snapshot must hold
    GSPageMask z;  // depth pages a masked depth test reads
    uint32_t frameWriteMask = 0;
    uint32_t depthWriteMask = 0;
    // The depth bits a masked depth test still reads (ZMSK set, ZTST GEQUAL
    // or GREATER): read in the depth buffer's rows, so a write of those pages
    // in another layout must not overlap them.
    uint32_t depthReadMask = 0;
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // the pixel box
    bool empty = false;
    bool inPlace = false;  // a sprite that copies each pixel onto itself
};

namespace GSBandeFootprint {

void computeFootprint(const GSPrimitive& primitive, GSPrimitiveFootprint& footprint);

// The layout tag of a write: the format (24-bit ones counted as their 32-bit
// ones) and the top row of the page row in the buffer.
inline uint32_t layoutTag(uint32_t psm, uint32_t pageRow) {
    const uint32_t format = psm == kPSMCT24 ? kPSMCT32 : psm == kPSMZ24 ? kPSMZ32 : psm;
    return format << 16 | (pageRow * gsPageSize(psm).height & 0xFFFF);
}

// Whether the primitive's frame writes and its depth writes or reads share a
// page in two different layouts.
bool frameMeetsDepth(const GSPrimitive& primitive, const GSPrimitiveFootprint& footprint);

// The pages a CLUT load reads.
GSPageMask clutPages(const GSTex0Fields& tex0, const GSTexClut& texclut);
// The destination pages of a host-to-local transfer.
GSPageMask transferPages(const GSTransferSetup& setup);

}  // namespace GSBandeFootprint
