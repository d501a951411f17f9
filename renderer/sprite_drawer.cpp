// The textured sprite drawers: one instance per texture format with a drawer
// of its own, which differ only in their texel load, and a generic one that
// reads texels through the draw context's texel fetcher. A call takes its path
// and loop family once, then walks the clipped rectangle row by row:
//   - the shade families sample every pixel (through the page cache when the
//     draw context has one) and finish it through shadePixel;
//   - the column-table families sample U once per column into the draw
//     state's column table, test depth before any texel load, and finish through
//     writeFragment (full path) or blend and store the frame pixel inline.
// Every way gives the same GS memory for the same input.

#include "renderer/colour_word.h"
#include "renderer/cpu_backend.h"
#include "renderer/float_to_int.h"
#include "renderer/sprite_drawer.h"
#include "renderer/sprite_fragment.h"
#include "renderer/sprite_sampling.h"
#include "renderer/sprite_texels.h"
#include "renderer/tex_column_table.h"
#include "renderer/texel_load.h"

namespace {

using namespace gs_detail;

// The texel load of an instance: its format's inline load, or the draw
// context's fetcher for the generic instance.
template <uint32_t kPsm>
struct InstanceTexels {
    GSTexelSampler sampler;  // by value: a loop keeps its fields in registers across frame stores
    [[gnu::always_inline]] uint32_t operator()(uint32_t u, uint32_t v) const {
        if constexpr (kPsm == GSCpuBackend::kGenericTexture) {
            GSDrawState& state = *sampler.drawState;
            return state.texelFetcher(state, u, v);
        } else {
            return loadTexelColor<kPsm>(sampler, u, v);
        }
    }
};

// The texels of one texture row v, for the column-table families: a format
// with a drawer of its own works out the part of the address that depends on
// v once per row (texelRowFor); the generic instance's fetcher works out every
// address itself.
template <uint32_t kPsm>
struct RowTexels {
    InstanceTexels<kPsm> texels;
    uint32_t v = 0;
    TexelRow row;

    RowTexels(const InstanceTexels<kPsm>& instance, uint32_t textureRow) : texels(instance), v(textureRow) {
        if constexpr (kPsm != GSCpuBackend::kGenericTexture) row = texelRowFor<kPsm>(texels.sampler, textureRow);
    }
    [[gnu::always_inline]] uint32_t operator()(uint32_t u) const {
        if constexpr (kPsm == GSCpuBackend::kGenericTexture) {
            return texels(u, v);
        } else {
            return loadTexelColorInRow<kPsm>(texels.sampler, row, u);
        }
    }
};

// What every family of one call reads, fixed before the first row.
struct SpriteCall {
    GSSpanState span;
    SpriteTextureFunction texture;
    uint32_t z = 0;
    uint8_t fog = 0;
    SpriteTexCoords coords;
    uint8_t fst = 0, lin = 0, wms = 0, wmt = 0;
    int32_t textureWidth = 1, textureHeight = 1;
    int32_t minu = 0, maxu = 0, minv = 0, maxv = 0;
    int32_t xStart = 0, yStart = 0, xEnd = -1, yEnd = -1, xOrigin = 0, yOrigin = 0;

    TexAxisSample uSample(int64_t x, uint8_t bilinear) const {
        return sampleTexAxis(texCoordAt(coords.u0, coords.du, x - xOrigin, fst), bilinear, wms, textureWidth, minu,
                             maxu);
    }
    TexAxisSample vSample(int64_t y, uint8_t bilinear) const {
        return sampleTexAxis(texCoordAt(coords.v0, coords.dv, y - yOrigin, fst), bilinear, wmt, textureHeight, minv,
                             maxv);
    }
};

// Every shade family: each pixel sampled and handed to shadePixel, hidden or
// not. Adds nothing to the pixel count.
template <class Texels>
void shadeFamily(const SpriteCall& call, const Texels& texelsOfCall) {
    const Texels texels = texelsOfCall;  // a local copy stays put across the calls of shadePixel
    GSSpanRow row;
    for (int64_t y = call.yStart; y <= call.yEnd; ++y) {
        GSCpuBackend::initRowState(row, call.span, int32_t(y));
        if (call.xEnd < call.xStart) continue;
        const TexAxisSample v = call.vSample(y, call.lin);
        for (int64_t x = call.xStart; x <= call.xEnd; ++x) {
            const uint32_t colour = call.texture(sampleTexels(texels, call.uSample(x, call.lin), v));
            GSCpuBackend::shadePixel(call.span, row, int32_t(x), call.z, colour, call.fog);
        }
    }
}

// The writer families' finish: everything after the depth test.
struct WriterFinish {
    const SpriteCall& call;
    [[gnu::always_inline]] void operator()(const GSSpanRow& row, uint32_t x, uint32_t colour) const {
        GSCpuBackend::writeFragment(call.span, row, int32_t(x), call.z, colour, call.fog);
    }
};

// Every column-table family: the U samples of the clipped columns built once,
// the clipped rectangle counted, then per pixel the depth test first and only
// for a passing pixel the texels, the texture function and the finish.
template <bool kBilinear, uint32_t kPsm, class Finish>
void columnFamily(GSDrawState& state, const SpriteCall& call, const InstanceTexels<kPsm>& texelsOfCall,
                  const Finish& finishOfCall) {
    // The draw state's own table (each band worker's and the serial state's).
    TexColumnTable& table = state.texColumnTable;
    buildTexColumnTable(table, state, call.xStart, call.xEnd, call.xOrigin, call.coords.u0, call.coords.du);
    state.pixelCounter += spritePixelCount(call.xStart, call.yStart, call.xEnd, call.yEnd);
    if (call.span.ztst == 0) return;  // NEVER: no pixel passes, no texel is loaded
    // Local copies: frame stores through a byte pointer could alias anything
    // reached by reference, so the loop would reload it at every pixel.
    const InstanceTexels<kPsm> texels = texelsOfCall;
    const Finish finish = finishOfCall;
    const SpriteDepthTest passesDepth(call.span, call.z);
    const SpriteTextureFunction texture = call.texture;
    const int64_t xStart = call.xStart, xEnd = call.xEnd;
    GSSpanRow row;
    for (int64_t y = call.yStart; y <= call.yEnd; ++y) {
        GSCpuBackend::initRowState(row, call.span, int32_t(y));
        if (xEnd < xStart) continue;
        const TexAxisSample v = call.vSample(y, kBilinear);
        const GSSpanRow rowOfPixels = row;
        const RowTexels<kPsm> low(texels, uint32_t(v.low)), high(texels, uint32_t(v.high));
        for (int64_t x = xStart; x <= xEnd; ++x) {
            if (!passesDepth(rowOfPixels, uint32_t(x))) continue;
            const TexAxisSample& u = table.entries[x - xStart];
            const uint32_t texel = kBilinear ? sampleRowTexels(low, high, u, v) : low(uint32_t(u.low));
            finish(rowOfPixels, uint32_t(x), texture(texel));
        }
    }
}

template <uint32_t kPsm, class Finish>
void columnPair(GSDrawState& state, const SpriteCall& call, const InstanceTexels<kPsm>& texels, const Finish& finish) {
    if (call.lin) {
        columnFamily<true>(state, call, texels, finish);
    } else {
        columnFamily<false>(state, call, texels, finish);
    }
}

}  // namespace

template <uint32_t kPsm>
void GSCpuBackend::drawTexturedSprite(GSDrawState& caller, const GSTexelSampler& sampler, const GSPrimitive& primitive,
                                      int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow,
                                      int32_t left, int32_t top, int32_t width, int32_t height) {
    GSDrawState& state = kPsm == kGenericTexture ? *sampler.drawState : caller;
    const SpritePath path = spritePathFor(state);
    const GSVertex& v1 = primitive.vertices[1];

    SpriteCall call;
    fillSpriteSpanState(call.span, state, path);
    call.texture = {gsColourWord(v1.r, v1.g, v1.b, v1.a), state.tfx, state.tcc};
    call.z = truncSaturate<uint32_t>(v1.z);
    call.fog = v1.fog;
    call.fst = state.fst;
    call.lin = state.bilinear;
    call.wms = state.wms;
    call.wmt = state.wmt;
    call.textureWidth = state.textureWidth;
    call.textureHeight = state.textureHeight;
    call.minu = state.minu;
    call.maxu = state.maxu;
    call.minv = state.minv;
    call.maxv = state.maxv;
    call.coords = setupSpriteTexCoords(primitive, state.fst, state.textureWidth, state.textureHeight, width, height);
    call.xStart = firstColumn;
    call.yStart = firstRow;
    call.xEnd = lastColumn;
    call.yEnd = lastRow;
    call.xOrigin = left;
    call.yOrigin = top;

    const InstanceTexels<kPsm> texels{sampler};
    if (!spriteTakesColumnTable(state, firstColumn, lastColumn)) {
        shadeFamily(call, texels);
        return;
    }
    switch (path) {
        case SpritePath::full: columnPair(state, call, texels, WriterFinish{call}); return;
        case SpritePath::plain32Blend: columnPair(state, call, texels, SpriteInlineWrite<true, false>(call.span)); return;
        case SpritePath::plain32: columnPair(state, call, texels, SpriteInlineWrite<false, false>(call.span)); return;
        case SpritePath::plain16Blend: columnPair(state, call, texels, SpriteInlineWrite<true, true>(call.span)); return;
        case SpritePath::plain16: columnPair(state, call, texels, SpriteInlineWrite<false, true>(call.span)); return;
    }
}

#define VEK_SPRITE_DRAWER(psm)                                                                                 \
    template void GSCpuBackend::drawTexturedSprite<psm>(GSDrawState&, const GSTexelSampler&, const GSPrimitive&, \
                                                        int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,     \
                                                        int32_t, int32_t);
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
