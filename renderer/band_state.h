#pragma once
// The band rasterizer's records: the drawing context compiled once per thread
// (GSDrawState), what the per-pixel routine reads (GSSpanState), one row's
// direct addressing (GSSpanRow), a triangle's edge set-up (GSTriangleSetup)
// and what a textured drawer reads texels through (GSTexelSampler).

#include <cstdint>

#include "renderer/pixel_access.h"
#include "renderer/types.h"
#include "renderer/sprite_sampling.h"

struct GSDrawState;

// A texel fetcher for formats without a drawer of their own: (state, x, y),
// x and y already wrapped, to a colour word.
using GSTexelFetcher = uint32_t (*)(GSDrawState& state, uint32_t x, uint32_t y);

// What the CLUT colour table of a GSDrawState was built from: every register
// field an entry depends on and the caller's CLUT key, each compared whole.
struct GSClutTableKey {
    uint32_t clutKey = 0;
    uint8_t cpsm = 0, csm = 0, csa = 0, texturePsm = 0;
    uint8_t ta0 = 0, aem = 0, ta1 = 0;
    uint8_t built = 0;  // 0: the table is empty and matches no key
    bool operator==(const GSClutTableKey&) const = default;
};

struct GSDrawState {

    const GSContextRegisters* context = nullptr;  // the registers of the primitive being drawn
    uint64_t lastContextId = 0;
    uint8_t* localMemory = nullptr;           // 4 MiB of GS local memory
    const uint8_t* textureSource = nullptr;   // where texels are read: local memory or a snapshot
    uint32_t frameBase = 0;                   // FBP x 32, in blocks
    uint32_t frameWidth = 1;                  // FBW, 0 taken as 1; also the Z buffer's width
    uint32_t zBase = 0;                       // ZBP x 32
    uint32_t frameMask = 0;                   // FBMSK
    uint8_t framePsm = 0;
    uint8_t zPsm = 0;
    uint8_t frameIsCT32 = 0;
    uint8_t zIsZ24 = 0;
    uint8_t frameIs16Bit = 0;
    GSPixelRead frameReader = nullptr;
    GSPixelWrite frameWriter = nullptr;
    GSPixelRead zReader = nullptr;
    GSPixelWrite zWriter = nullptr;
    int32_t offsetX = 0;  // OFX >> 4
    int32_t offsetY = 0;
    uint64_t test = 0;
    uint8_t ate = 0;
    uint8_t date = 0;
    uint8_t dateEffective = 0;  // DATE on a PSMCT32, PSMCT16 or PSMCT16S frame
    uint8_t abe = 0;
    uint8_t pabe = 0;
    uint8_t fba = 0;
    uint8_t zmsk = 0;
    uint8_t fge = 0;
    uint8_t afail = 0;
    uint8_t ztst = 0;
    uint8_t blendA = 0, blendB = 0, blendC = 0, blendD = 0, blendFix = 0;
    uint8_t fogR = 0, fogG = 0, fogB = 0;
    uint32_t textureBase = 0;         // TBP0, in blocks
    uint32_t textureBufferWidth = 0;  // TBW
    int32_t textureWidth = 1;
    int32_t textureHeight = 1;
    uint8_t tfx = 0, wms = 0, wmt = 0;
    uint8_t tcc = 0;
    uint8_t bilinear = 0;
    uint8_t fst = 0;
    uint16_t minu = 0, maxu = 0, minv = 0, maxv = 0;
    GSTexelFetcher texelFetcher = nullptr;
    uint64_t pixelCounter = 0;                 // pixels visited
    uint64_t wideTriangles = 0;                // textured triangles drawn eight or sixteen columns at a time
    GSTexturePageCache* pageCache = nullptr;     // none: texels are read from the source directly
    uint8_t verification = 0;                  // the compare mode's plain paths
    uint8_t generalPathOnly = 0;               // textured triangles take the general loop (the fast loops' yardstick)
    uint32_t lastClutKey = 0;
    GSClutTableKey clutTableKey;
    // Drawing inputs of the primitive being drawn, kept beside the compiled part.
    const uint16_t* clut = nullptr;  // the 512-entry CLUT copy
    GSTexA texa;
    uint8_t texturePsm = 0;
    uint32_t clutTable[256] = {};    // the colour word of each texel index
    // The sprite drawers' column table, one per draw state and so one per band
    // worker and one for serial drawing, shared by every column-table family;
    // its entries are rewritten by each sprite that uses them.
    gs_detail::TexColumnTable texColumnTable;
};

struct GSSpanState {
    uint8_t* localMemory = nullptr;
    uint32_t frameBase = 0, frameWidth = 1, zBase = 0, frameMask = 0;
    uint32_t framePage = 0, zPage = 0;  // FBP and ZBP, in 8 KiB pages
    uint64_t test = 0;
    uint8_t framePsm = 0, afail = 0, ztst = 0;
    uint8_t blendA = 0, blendB = 0, blendC = 0, blendD = 0, blendFix = 0;
    uint8_t fogR = 0, fogG = 0, fogB = 0;
    uint8_t frameIsCT32 = 0, zIsZ24 = 0, frameIs16Bit = 0, ate = 0, date = 0;
    uint8_t dateEffective = 0, abe = 0, pabe = 0, fba = 0;
    uint8_t zmsk = 0, fge = 0;
    uint8_t frameIsCT24 = 0;
    GSPixelRead frameReader = nullptr;
    GSPixelWrite frameWriter = nullptr;
    GSPixelRead zReader = nullptr;
    GSPixelWrite zWriter = nullptr;
};

// The addressing of one frame row, rebuilt at the start of every row.
struct GSSpanRow {
    const uint16_t* ct32Row = nullptr;  // PSMCT32 swizzle row for y & 31, block offset 0
    const uint16_t* z32Row = nullptr;   // PSMZ32 swizzle row for y & 31
    const uint16_t* ct16Row = nullptr;  // PSMCT16 swizzle row for y & 63
    uint32_t framePage32 = 0;           // FBP + FBW x (y >> 5)
    uint32_t zPage = 0;                 // ZBP + FBW x (y >> 5)
    uint32_t framePage16 = 0;           // FBP + FBW x (y >> 6)
    int32_t y = 0;
};
using GSRowState = GSSpanRow;

struct GSTriangleSetup {
    const GSVertex* vertices = nullptr;  // the primitive's three vertices
    float x2 = 0, y2 = 0;                // vertex 2 in window coordinates
    float a0 = 0, b0 = 0, a1 = 0, b1 = 0;  // (y1 - y2)/m, (x2 - x1)/m, (y2 - y0)/m, (x0 - x2)/m
    int32_t firstColumn = 0, lastColumn = -1;
    int32_t firstRow = 0, lastRow = -1;
};

// For the formats with a drawer of their own every field but drawState is
// set; for every other format only drawState, the state being drawn with.
struct GSTexelSampler {
    GSDrawState* drawState = nullptr;
    const uint16_t* swizzle = nullptr;  // the format's swizzle table for TBP0 & 31, row 0
    const uint8_t* textureSource = nullptr;
    GSTexturePageCache* pageCache = nullptr;
    uint32_t firstPage = 0;   // TBP0 >> 5
    uint32_t pageStride = 0;  // pages per row of pages
    const uint32_t* clutTable = nullptr;
    uint16_t ta0Aem = 0;  // TA0 in bits 0-7, AEM in bit 8
    uint8_t ta1 = 0;
};
