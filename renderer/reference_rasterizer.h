#pragma once
// The reference rasterizer: one GSPrimitive turned into pixel writes in GS
// local memory, one pixel at a time, every per-pixel step done by one routine
// (shadePixelReference). It favours plainness over speed; the faster paths
// are measured against it. It keeps no state between primitives: it reads and
// writes only what its target names.

#include <cstdint>

#include "renderer/pixel_access.h"
#include "renderer/types.h"

// What the rasterizer draws into and reads from: the 4 MiB GS local memory
// (null: nothing is read or written), the 512-entry CLUT copy (null reads as
// all zero), the one-page texel cache (null: texels are read directly) and
// the memory texels are read from (null: the VRAM itself).
struct GSReferenceTarget {
    uint8_t* vram = nullptr;
    const uint16_t* clut = nullptr;
    GSTexturePageCache* textureCache = nullptr;
    const uint8_t* textureSource = nullptr;
};

namespace GSReference {

// Draws one primitive by its PRIM type: 0 point, 1-2 line, 3-5 triangle,
// 6 sprite; 7 draws nothing.
void drawReference(const GSReferenceTarget& target, const GSPrimitive& primitive);
void drawLineReference(const GSReferenceTarget& target, const GSPrimitive& primitive);
void drawTriangleReference(const GSReferenceTarget& target, const GSPrimitive& primitive);
void drawSpriteReference(const GSReferenceTarget& target, const GSPrimitive& primitive);

// The per-pixel pipeline for one pixel at window position (x, y): scissor,
// fog, alpha test, destination read, destination alpha test, depth test,
// blend, FBA, FBMSK, frame write, depth write. The primitive supplies the
// drawing context and the PRIM attributes.
void shadePixelReference(const GSReferenceTarget& target, const GSPrimitive& primitive, int32_t x, int32_t y,
                         uint32_t z, uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint8_t fog);

// The texel colour at (s, t, q) when FST is 0, or at the 10.4 coordinates
// (u, v) when FST is 1, nearest or bilinear by the primitive's filter flag.
uint32_t sampleTexture(const GSReferenceTarget& target, const GSPrimitive& primitive, float s, float t, float q,
                       uint16_t u, uint16_t v);

// The texture a fetch reads: its size, its CLAMP fields and where it lives.
struct TextureSource {
    const GSReferenceTarget& target;
    const GSPrimitive& primitive;
    int32_t width;
    int32_t height;
    uint64_t clamp;
};

// The colour word of texel (x, y) after the wrap modes and, for the CLUT
// formats, the CLUT lookup.
uint32_t fetchTexel(const TextureSource& texture, int64_t x, int64_t y);
// The same for a texel whose coordinates are already wrapped.
uint32_t fetchWrappedTexel(const TextureSource& texture, uint32_t x, uint32_t y);

// The texel colour at texel-space (u, v) (texel i's centre at i + 0.5),
// nearest or bilinear by the primitive's filter flag, with the drawers' own
// sampling: the sprite drawers' rules for a sprite, the triangle drawers'
// for every other primitive. Bilinear weights are truncated to 1/256, the
// blend is the rounded integer one, and a sample whose two weights are 0
// reads one texel.
uint32_t sampleTexelSpace(const TextureSource& texture, float u, float v);

// The CLUT colour of a texel index.
uint32_t lookupClut(const GSReferenceTarget& target, const GSPrimitive& primitive, uint32_t index, uint32_t cpsm,
                    uint32_t csm, uint32_t csa, uint32_t texturePsm);

// A vertex coordinate as a point, line or sprite position: truncated toward
// zero, less the drawing offset's whole pixels.
int32_t windowPosition(float coordinate, uint16_t offset);

}  // namespace GSReference
