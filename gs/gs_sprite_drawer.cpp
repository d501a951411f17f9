// The textured sprite drawers, one instance per texture format with a drawer
// of its own and a generic one. For now each samples through the reference
// rasterizer's texture path and finishes every pixel with shadePixel.

#include "gs/gs_colour_word.h"
#include "gs/gs_cpu_backend.h"
#include "gs/gs_float_to_int.h"
#include "gs/gs_reference_rasterizer.h"
#include "gs/gs_texture_colour.h"

namespace {

GSReferenceTarget referenceTarget(const GSDrawState& state) {
    // The initialisers are positional, so their order must follow what GSReferenceTarget expects.
    return {state.localMemory, state.clut, state.pageCache, state.textureSource};
}

// The primitive with the drawn context in place of its own, for the
// reference texture path.
GSPrimitive drawnPrimitive(const GSDrawState& state, const GSPrimitive& primitive) {
    GSPrimitive drawn = primitive;
    // Only the local copy is changed; the caller's primitive keeps its own context.
    drawn.context = *state.context;
    return drawn;
}

// The row and column bounds are inclusive and choose the pixels drawn. left, top, width and height
// only set the texture gradient, so narrowing the bounds leaves the texture in place. width and
// height are divisors and must not be 0.
void drawTexturedSpriteThroughReference(GSDrawState& state, const GSPrimitive& primitive,
                               int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow, int32_t left,
                               int32_t top, int32_t width, int32_t height) {
    const GSPrimitive drawn = drawnPrimitive(state, primitive);
    const GSReferenceTarget target = referenceTarget(state);
    const GSVertex& v0 = primitive.vertices[0];
    const GSVertex& v1 = primitive.vertices[1];
    const float textureWidth = float(state.textureWidth), textureHeight = float(state.textureHeight);
    const auto [s0, t0, s1, t1] = GSReference::spriteCornerTexels(v0, v1, state.fst, textureWidth, textureHeight);
    // Colour, depth and fog come from the second vertex alone and stay constant over the sprite.
    const uint32_t colour = gsColourWord(v1.r, v1.g, v1.b, v1.a);
    const uint32_t z = truncSaturate<uint32_t>(v1.z);
    GSSpanState span;
    GSCpuBackend::initSpanState(span, state);
    GSRowState row;
    // Both bounds are inclusive, hence the + 1: rows 0 to 4 and columns 10 to 19 add 5 * 10 = 50.
    // Pixels are counted before shadePixel sees them.
    state.pixelCounter += uint64_t(lastRow - firstRow + 1) * uint64_t(lastColumn - firstColumn + 1);
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        // Must precede the row's first shadePixel call, which reads this row state.
        GSCpuBackend::initRowState(row, span, y);
        // Samples at the pixel centre: with height 8, t0 = 0 and t1 = 16, the top row gets 0.5 / 8
        // * 16 = 1.0. The 64-bit subtraction cannot overflow.
        const float t = (float(int64_t(y) - top) + 0.5f) / float(height) * (t1 - t0) + t0;
        for (int32_t x = firstColumn; x <= lastColumn; ++x) {
            const float s = (float(int64_t(x) - left) + 0.5f) / float(width) * (s1 - s0) + s0;
            // With fst set, texel positions go in as sixteenths rounded to nearest: 2.5 becomes
            // 40. Otherwise they are divided by the texture size, so 64 in a 256-wide texture
            // becomes 0.25.
            const uint32_t texel =
                state.fst ? GSReference::sampleTexture(target, drawn, 0.0f, 0.0f, 1.0f,
                                                       truncSaturate<uint16_t>(s * 16.0f + 0.5f),
                                                       truncSaturate<uint16_t>(t * 16.0f + 0.5f))
                          : GSReference::sampleTexture(target, drawn, s / textureWidth, t / textureHeight, 1.0f, 0, 0);
            const uint32_t fragment = applyTextureFunction(state.tcc, state.tfx, gsRed(colour), gsGreen(colour),
                                                           gsBlue(colour), gsAlpha(colour), gsRed(texel),
                                                           gsGreen(texel), gsBlue(texel), gsAlpha(texel));
            GSCpuBackend::shadePixel(span, row, x, z, fragment, v1.fog);
        }
    }
}

}  // namespace

template <uint32_t kPsm>
void GSCpuBackend::drawTexturedSprite(GSDrawState& state, const GSTexelSampler& sampler, const GSPrimitive& primitive,
                                      int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow,
                                      int32_t left, int32_t top, int32_t width, int32_t height) {
    // The generic instance draws with the sampler's own state, which must not be null, and
    // advances that state's pixel counter; the other instances ignore the sampler.
    GSDrawState& drawn = kPsm == kGenericTexture ? *sampler.drawState : state;
    drawTexturedSpriteThroughReference(drawn, primitive, firstColumn, firstRow, lastColumn, lastRow, left, top, width,
                                       height);
}

#define VEK_SPRITE_DRAWER(psm)                                                                                 \
    template void GSCpuBackend::drawTexturedSprite<psm>(GSDrawState&, const GSTexelSampler&, const GSPrimitive&, \
                                                        int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,     \
                                                        int32_t, int32_t);
// The template body is visible only in this file, so a format missing from this list has no
// instance to link against.
VEK_SPRITE_DRAWER(kPSMCT32)
VEK_SPRITE_DRAWER(kPSMCT24)
VEK_SPRITE_DRAWER(kPSMCT16)
VEK_SPRITE_DRAWER(kPSMT8)
VEK_SPRITE_DRAWER(kPSMT4)
VEK_SPRITE_DRAWER(kPSMT8H)
VEK_SPRITE_DRAWER(kPSMT4HL)
VEK_SPRITE_DRAWER(kPSMT4HH)
VEK_SPRITE_DRAWER(GSCpuBackend::kGenericTexture)
#undef VEK_SPRITE_DRAWER
