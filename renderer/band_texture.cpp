// Textured primitives on the band path: the texel sampler of each texture
// format, the drawer dispatch table with one sprite and one triangle instance
// per format that has a drawer of its own and one generic instance for the
// others, and the texel fetchers of the formats without a drawer. The
// sprite drawers live in gs_sprite_drawer*.cpp, the triangle drawers in
// gs_triangle_drawer*.

#include <cstring>

#include "renderer/colour_word.h"
#include "renderer/cpu_backend.h"
#include "renderer/texture_colour.h"

namespace {

// The bytes of a texel at a VRAM byte address, through the state's page cache
// when it has one.
const uint8_t* texelBytes(GSDrawState& state, uint32_t address) {
    if (state.pageCache == nullptr) return state.textureSource + address;
    return state.pageCache->texelAt(state.textureSource, address) + (address & 0x1FFFu);
}

uint32_t load16(const uint8_t* at) {
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
}
uint32_t load32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

uint32_t fetchCT16S(GSDrawState& s, uint32_t x, uint32_t y) {
    const uint32_t raw = load16(texelBytes(s, gsHalfAddress(gsSwizzle.ct16s, s.textureBase, s.textureBufferWidth, x, y)));
    return gsTexaColour16(raw, s.texa);
}
uint32_t fetchZ32(GSDrawState& s, uint32_t x, uint32_t y) {
    return load32(texelBytes(s, gsWordAddress(gsSwizzle.z32, s.textureBase, s.textureBufferWidth, x, y)));
}
uint32_t fetchZ24(GSDrawState& s, uint32_t x, uint32_t y) { return fetchZ32(s, x, y) & 0xFFFFFFu; }
uint32_t fetchZ16(GSDrawState& s, uint32_t x, uint32_t y) {
    return gsExpand16(load16(texelBytes(s, gsHalfAddress(gsSwizzle.z16, s.textureBase, s.textureBufferWidth, x, y))));
}
uint32_t fetchZ16S(GSDrawState& s, uint32_t x, uint32_t y) {
    return gsExpand16(load16(texelBytes(s, gsHalfAddress(gsSwizzle.z16s, s.textureBase, s.textureBufferWidth, x, y))));
}

template <uint32_t kPsm>
constexpr GSTexturedDrawers kDrawers{&GSCpuBackend::drawTexturedTriangle<kPsm>,
                                     &GSCpuBackend::drawTexturedSprite<kPsm>};

}  // namespace

uint32_t GSCpuBackend::defaultTexel(GSDrawState&, uint32_t, uint32_t) { return kGSMissingTexel; }

GSTexelFetcher GSCpuBackend::texelFetcherFor(uint32_t psm) {
    switch (psm) {
        case kPSMCT16S: return fetchCT16S;
        case kPSMZ32: return fetchZ32;
        case kPSMZ24: return fetchZ24;
        case kPSMZ16: return fetchZ16;
        case kPSMZ16S: return fetchZ16S;
        default: return defaultTexel;
    }
}

const GSTexturedDrawers& GSCpuBackend::texturedDrawersFor(uint32_t psm) {
    switch (psm) {
        case kPSMCT32: return kDrawers<kPSMCT32>;
        case kPSMCT24: return kDrawers<kPSMCT24>;
        case kPSMCT16: return kDrawers<kPSMCT16>;
        case kPSMT8: return kDrawers<kPSMT8>;
        case kPSMT4: return kDrawers<kPSMT4>;
        case kPSMT8H: return kDrawers<kPSMT8H>;
        case kPSMT4HL: return kDrawers<kPSMT4HL>;
        case kPSMT4HH: return kDrawers<kPSMT4HH>;
        default: return kDrawers<kGenericTexture>;
    }
}

GSTexelSampler GSCpuBackend::texelSamplerFor(GSDrawState& state) {
    GSTexelSampler sampler;
    const uint32_t offset = state.textureBase & 31;
    sampler.textureSource = state.textureSource;
    sampler.pageCache = state.pageCache;
    sampler.firstPage = state.textureBase >> 5;
    sampler.pageStride = state.textureBufferWidth;
    sampler.clutTable = state.clutTable;
    sampler.ta0Aem = uint16_t(state.texa.ta0 | (state.texa.aem & 1) << 8);
    sampler.ta1 = state.texa.ta1;
    switch (state.texturePsm) {
        case kPSMCT32: case kPSMCT24: case kPSMT8H: case kPSMT4HL: case kPSMT4HH:
            sampler.swizzle = gsSwizzle.ct32[offset][0];
            break;
        case kPSMCT16: sampler.swizzle = gsSwizzle.ct16[offset][0]; break;
        case kPSMT8:
            sampler.swizzle = gsSwizzle.t8[offset][0];
            sampler.pageStride = state.textureBufferWidth >> 1;
            break;
        case kPSMT4:
            sampler.swizzle = gsSwizzle.t4[offset][0];
            sampler.pageStride = state.textureBufferWidth >> 1;
            break;
        default:  // the generic instance reads everything through its state
            return GSTexelSampler{.drawState = &state};
    }
    return sampler;
}

void GSCpuBackend::drawTexturedSprite(GSDrawState& state, const GSPrimitive& primitive, int32_t firstColumn,
                                      int32_t firstRow, int32_t lastColumn, int32_t lastRow, int32_t left, int32_t top,
                                      int32_t width, int32_t height) {
    const GSTexelSampler sampler = texelSamplerFor(state);
    texturedDrawersFor(state.texturePsm)
        .sprite(state, sampler, primitive, firstColumn, firstRow, lastColumn, lastRow, left, top, width, height);
}
