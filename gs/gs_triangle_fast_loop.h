#pragma once
// The body of the textured triangle drawer's fast variants, included by the
// files that instantiate them (see gs_triangle_fast.h).

#include "gs/gs_fast_fragment.h"
#include "gs/gs_triangle_fast.h"

namespace gs_detail {

// The texture function of a fast loop: MODULATE and DECAL in place, the two
// HIGHLIGHT modes through applyTextureFunction; equal to applyTextureFunction
// for every TFX and TCC.
inline uint32_t fastTextureFunction(uint8_t tcc, uint8_t tfx, uint32_t colour, uint32_t texel) {
    if (tfx == 0) {
        auto product = [&](uint32_t shift) {
            const uint32_t p = (((colour >> shift) & 0xFFu) * ((texel >> shift) & 0xFFu)) >> 7;
            return (p > 255u ? 255u : p) << shift;
        };
        const uint32_t alpha = tcc ? product(24) : colour & 0xFF000000u;
        return product(0) | product(8) | product(16) | alpha;
    }
    if (tfx == 1) return (texel & 0x00FFFFFFu) | ((tcc ? texel : colour) & 0xFF000000u);
    return applyTextureFunction(tcc, tfx, gsRed(colour), gsGreen(colour), gsBlue(colour), gsAlpha(colour),
                                gsRed(texel), gsGreen(texel), gsBlue(texel), gsAlpha(texel));
}

// Flattened: with 36 loops in one file the compiler would otherwise stop
// inlining the walk's and the sampler's helpers into them.
template <uint32_t kPsm, uint32_t kVariant>
[[gnu::flatten]] void drawTriangleFast(TriangleCall<kPsm>& call) {
    static_assert(kVariant < 8);
    constexpr bool kDepthWrite = (kVariant & 4) != 0;
    constexpr bool kAlphaTest = (kVariant & 2) != 0;
    constexpr bool kBlend = (kVariant & 1) != 0;
    const FastFragment fragment(call.span);
    const uint8_t tcc = call.state.tcc, tfx = call.state.tfx & 3;
    GSRowState row;
    walkTriangleSpans(
        call, [&](int32_t y) { GSCpuBackend::initRowState(row, call.span, y); },
        [&](int32_t x, const TriangleWeights& w) {
            const uint32_t z = call.depthAt(w);
            if (!triangleDepthPasses(call.span, row, x, z)) return;
            const uint32_t texel = call.texelAt(w);
            finishFastFragment<kDepthWrite, kAlphaTest, kBlend>(fragment, call.span, row, x, z,
                                                                fastTextureFunction(tcc, tfx, call.colourAt(w), texel));
        });
}

}  // namespace gs_detail

// Instantiates variants first to last of every texture format's instance.
#define VEK_TRIANGLE_FAST_VARIANT(psm, n) template void gs_detail::drawTriangleFast<psm, n>(gs_detail::TriangleCall<psm>&);
#define VEK_TRIANGLE_FAST_VARIANTS_OF(psm, a, b, c, d) \
    VEK_TRIANGLE_FAST_VARIANT(psm, a)                  \
    VEK_TRIANGLE_FAST_VARIANT(psm, b)                  \
    VEK_TRIANGLE_FAST_VARIANT(psm, c)                  \
    VEK_TRIANGLE_FAST_VARIANT(psm, d)
#define VEK_TRIANGLE_FAST_VARIANTS(a, b, c, d)                                  \
    VEK_TRIANGLE_FAST_VARIANTS_OF(kPSMCT32, a, b, c, d)                         \
    VEK_TRIANGLE_FAST_VARIANTS_OF(kPSMCT24, a, b, c, d)                         \
    VEK_TRIANGLE_FAST_VARIANTS_OF(kPSMCT16, a, b, c, d)                         \
    VEK_TRIANGLE_FAST_VARIANTS_OF(kPSMT8, a, b, c, d)                           \
    VEK_TRIANGLE_FAST_VARIANTS_OF(kPSMT4, a, b, c, d)                           \
    VEK_TRIANGLE_FAST_VARIANTS_OF(kPSMT8H, a, b, c, d)                          \
    VEK_TRIANGLE_FAST_VARIANTS_OF(kPSMT4HL, a, b, c, d)                         \
    VEK_TRIANGLE_FAST_VARIANTS_OF(kPSMT4HH, a, b, c, d)                         \
    VEK_TRIANGLE_FAST_VARIANTS_OF(GSCpuBackend::kGenericTexture, a, b, c, d)
