// The reference rasterizer's sprites: the rectangle between the two vertices
// (the corner with the larger coordinates excluded), flat in vertex 1's colour,
// depth and fog. A textured sprite takes its texture coordinates, their
// sampling and the order of its texel loads from the same functions as the
// band rasterizer's sprite drawers (setupSpriteTexCoords, texCoordAt,
// sampleTexAxis, sampleTexels), so the two sample every pixel alike; the
// texels come through the reference fetch.

#include <algorithm>
#include <cstdlib>

#include "renderer/colour_word.h"
#include "renderer/float_to_int.h"
#include "renderer/pixel_ops.h"
#include "renderer/reference_rasterizer.h"
#include "renderer/sprite_sampling.h"
#include "renderer/sprite_texels.h"
#include "renderer/texture_colour.h"

namespace GSReference {

void drawSpriteReference(const GSReferenceTarget& target, const GSPrimitive& primitive) {
    using namespace gs_detail;
    const GSContextRegisters& context = primitive.context;
    const GSVertex& v1 = primitive.vertices[1];
    const int64_t xa = windowPosition(primitive.vertices[0].x, context.ofx);
    const int64_t ya = windowPosition(primitive.vertices[0].y, context.ofy);
    const int64_t xb = windowPosition(v1.x, context.ofx), yb = windowPosition(v1.y, context.ofy);
    // A sprite covers at least one column and one row.
    const int64_t left = std::min(xa, xb), top = std::min(ya, yb);
    const int64_t width = std::max<int64_t>(std::llabs(xa - xb), 1);
    const int64_t height = std::max<int64_t>(std::llabs(ya - yb), 1);
    const int64_t right = left + width - 1, bottom = top + height - 1;
    if (right < context.scax0 || left > context.scax1 || bottom < context.scay0 || top > context.scay1) return;
    const int64_t firstColumn = std::max<int64_t>(left, context.scax0);
    const int64_t lastColumn = std::min<int64_t>(right, context.scax1);
    const int64_t firstRow = std::max<int64_t>(top, context.scay0);
    const int64_t lastRow = std::min<int64_t>(bottom, context.scay1);

    const uint32_t colour = gsColourWord(v1.r, v1.g, v1.b, v1.a);
    const uint32_t z = truncSaturate<uint32_t>(v1.z);
    auto shade = [&](int64_t x, int64_t y, uint32_t fragment) {
        shadePixelReference(target, primitive, int32_t(x), int32_t(y), z, uint8_t(gsRed(fragment)),
                            uint8_t(gsGreen(fragment)), uint8_t(gsBlue(fragment)), uint8_t(gsAlpha(fragment)), v1.fog);
    };
    if (!primitive.prim.tme) {
        for (int64_t y = firstRow; y <= lastRow; ++y)
            for (int64_t x = firstColumn; x <= lastColumn; ++x) shade(x, y, colour);
        return;
    }

    const uint8_t fst = primitive.prim.fst;
    const uint8_t lin = primitive.linearFilter;
    const int32_t textureWidth = primitive.textureWidth, textureHeight = primitive.textureHeight;
    const GSClampFields clamp = gsClampFields(context.clamp);
    const GSTex0Fields& tex0 = context.tex0;
    // The band rasterizer hands its drawers the extent as a signed 32-bit value.
    const SpriteTexCoords coords =
        setupSpriteTexCoords(primitive, fst, textureWidth, textureHeight, truncSaturate<int32_t>(double(width)),
                             truncSaturate<int32_t>(double(height)));
    const TextureSource texture{target, primitive, textureWidth, textureHeight, context.clamp};
    auto load = [&](uint32_t u, uint32_t v) { return fetchTexel(texture, u, v); };

    for (int64_t y = firstRow; y <= lastRow; ++y) {
        const TexAxisSample tv = sampleTexAxis(texCoordAt(coords.v0, coords.dv, y - top, fst), lin, clamp.wmt,
                                               textureHeight, clamp.minv, clamp.maxv);
        for (int64_t x = firstColumn; x <= lastColumn; ++x) {
            const TexAxisSample tu = sampleTexAxis(texCoordAt(coords.u0, coords.du, x - left, fst), lin, clamp.wms,
                                                   textureWidth, clamp.minu, clamp.maxu);
            const uint32_t texel = sampleTexels(load, tu, tv);
            shade(x, y,
                  applyTextureFunction(tex0.tcc, tex0.tfx, gsRed(colour), gsGreen(colour), gsBlue(colour),
                                       gsAlpha(colour), gsRed(texel), gsGreen(texel), gsBlue(texel), gsAlpha(texel)));
        }
    }
}

}  // namespace GSReference
