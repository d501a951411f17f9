// Texture sampling of the reference rasterizer: texel-space coordinates by
// FST or STQ, nearest or bilinear, the wrap modes, the texel's colour word and
// the CLUT lookup. There is no mipmapping: always the level at TBP0 with TBW.
// The nearest and bilinear steps are the drawers' own pure functions (sprite
// rules for sprites, triangle rules for the rest): 8-bit weights truncated,
// the rounded integer blend, and one read when both weights are 0.

#include <cmath>

#include "renderer/float_to_int.h"
#include "renderer/pixel_ops.h"
#include "renderer/reference_rasterizer.h"
#include "renderer/sprite_sampling.h"
#include "renderer/texture_colour.h"
#include "renderer/triangle_drawer_pixel.h"

namespace {

const uint16_t kEmptyClut[512] = {};

// The raw value of texel (x, y), through the page cache when there is one.
uint32_t readRawTexel(const GSReferenceTarget& target, uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x,
                      uint32_t y) {
    const uint8_t* source = target.textureSource != nullptr ? target.textureSource : target.vram;
    if (target.textureCache != nullptr) return readTexelSwizzled(*target.textureCache, source, psm, bp, bw, x, y);
    return GSPixelAccess::reader(psm)(source, bp, bw, x, y);
}

}  // namespace

namespace GSReference {

uint32_t lookupClut(const GSReferenceTarget& target, const GSPrimitive& primitive, uint32_t index, uint32_t cpsm,
                    uint32_t csm, uint32_t csa, uint32_t texturePsm) {
    const uint16_t* clut = target.clut != nullptr ? target.clut : kEmptyClut;
    return gsClutColour(clut, index, cpsm, csm, csa, texturePsm, primitive.texa);
}

uint32_t fetchTexel(const TextureSource& texture, int64_t x, int64_t y) {
    const GSClampFields clamp = gsClampFields(texture.clamp);
    const int32_t wx = gsWrapTexelCoordinate(x, clamp.wms, texture.width, clamp.minu, clamp.maxu);
    const int32_t wy = gsWrapTexelCoordinate(y, clamp.wmt, texture.height, clamp.minv, clamp.maxv);
    return fetchWrappedTexel(texture, uint32_t(wx), uint32_t(wy));
}

uint32_t fetchWrappedTexel(const TextureSource& texture, uint32_t x, uint32_t y) {
    const GSTex0Fields& tex0 = texture.primitive.context.tex0;
    const uint32_t psm = tex0.psm;
    if (psm > kPSMZ16S || texture.target.vram == nullptr) return kGSMissingTexel;
    const uint32_t raw = readRawTexel(texture.target, psm, tex0.tbp0, tex0.tbw, x, y);
    if (gsIsClutFormat(psm)) {
        return lookupClut(texture.target, texture.primitive, raw, tex0.cpsm, tex0.csm, tex0.csa, psm);
    }
    return gsDirectTexelColour(psm, raw, texture.primitive.texa);
}

uint32_t sampleTexelSpace(const TextureSource& texture, float u, float v) {
    const GSClampFields clamp = gsClampFields(texture.clamp);
    const bool bilinear = texture.primitive.linearFilter != 0;
    if (texture.primitive.prim.type == 6) {
        // Sprites: the sprite drawers' axis sampling, indices already wrapped.
        const gs_detail::TexAxisSample su =
            gs_detail::sampleTexAxis(u, bilinear, clamp.wms, texture.width, clamp.minu, clamp.maxu);
        const gs_detail::TexAxisSample sv =
            gs_detail::sampleTexAxis(v, bilinear, clamp.wmt, texture.height, clamp.minv, clamp.maxv);
        const uint32_t c00 = fetchWrappedTexel(texture, uint32_t(su.low), uint32_t(sv.low));
        if (su.weight == 0 && sv.weight == 0) return c00;
        // Read in this order, so that a page cache ends with (high, high)'s page.
        const uint32_t c10 = fetchWrappedTexel(texture, uint32_t(su.high), uint32_t(sv.low));
        const uint32_t c01 = fetchWrappedTexel(texture, uint32_t(su.low), uint32_t(sv.high));
        const uint32_t c11 = fetchWrappedTexel(texture, uint32_t(su.high), uint32_t(sv.high));
        return gs_detail::blendBilinear(c00, c10, c01, c11, su.weight, sv.weight);
    }
    // Every other primitive: the triangle drawers' own sample.
    const gs_detail::TriangleTexture triangle = gs_detail::triangleTexture(
        texture.primitive.prim.fst, texture.primitive.linearFilter, texture.width, texture.height, texture.clamp);
    return gs_detail::sampleTriangleTexelSpace(triangle, u, v,
                                               [&](uint32_t x, uint32_t y) { return fetchWrappedTexel(texture, x, y); });
}

uint32_t sampleTexture(const GSReferenceTarget& target, const GSPrimitive& primitive, float s, float t, float q,
                       uint16_t u, uint16_t v) {
    const TextureSource texture{target, primitive, primitive.textureWidth, primitive.textureHeight,
                                primitive.context.clamp};
    float tu, tv;
    if (primitive.prim.fst) {
        tu = float(u) / 16.0f;
        tv = float(v) / 16.0f;
    } else {
        // A NaN Q fails the comparison and counts as 1 too.
        const float divisor = std::fabs(q) > 1e-8f ? q : 1.0f;
        tu = float(texture.width) * (s * (1.0f / divisor));
        tv = float(texture.height) * (t * (1.0f / divisor));
    }
    return sampleTexelSpace(texture, tu, tv);
}

}  // namespace GSReference
