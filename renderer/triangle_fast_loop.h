#pragma once
// The body of the textured triangle drawer's fast variants, included by the
// files that instantiate them (see gs_triangle_fast.h).
//
// The loop works from locals formed once per call: the vertex lanes, the
// depths, the texture state and the sampler are copied out of the call, so
// the frame and depth stores (which may alias any memory) do not force them
// to be read again at every pixel. The arithmetic of a pixel is the shared
// pure functions' (weights, depth, colour, texture coordinates and bilinear
// axes), called on those copies; only the texel reads and the bilinear blend
// take a cheaper form of the same result (FastTexelSource).

#include <smmintrin.h>

#include <utility>

#include "renderer/fast_fragment.h"
#include "renderer/triangle_fast.h"
#include "renderer/triangle_wide_loop.h"

namespace gs_detail {

// triangleDepth's conversion of its double, truncSaturate<uint32_t>, in two
// comparisons: NaN and values below 0 give 0, values from 2^32 up the top.
inline uint32_t fastDepthFromDouble(double value) {
    if (!(value >= 0.0)) return 0;
    if (value >= 4294967296.0) return 0xFFFFFFFFu;
    return uint32_t(int64_t(value));
}

// The attribute lanes of a call in SSE registers, one vertex per register
// with the four lanes of a mix side by side: triangleMix on four lanes at
// once is the same float products and sums in the same order, lane by lane.
struct FastMixLanes {
    __m128 colour[3];
    __m128 tex[3];  // S T Q (U V 0), lane 3 zero

    // Each vertex attribute alone in all four lanes, for four pixels at once.
    __m128 colourOf[3][4];
    __m128 texOf[3][3];

    explicit FastMixLanes(const TriangleVertexLanes& lanes) {
        for (int i = 0; i < 3; ++i) {
            colour[i] = _mm_loadu_ps(lanes.colour[i]);
            tex[i] = _mm_setr_ps(lanes.tex[i][0], lanes.tex[i][1], lanes.tex[i][2], 0.0f);
            for (int c = 0; c < 4; ++c) colourOf[i][c] = _mm_set1_ps(lanes.colour[i][c]);
            for (int c = 0; c < 3; ++c) texOf[i][c] = _mm_set1_ps(lanes.tex[i][c]);
        }
    }

    // triangleMix for four pixels, pixel k in lane k (a0 and a1 are the
    // differences from a2).
    static __m128 mixPixels(__m128 l0, __m128 l1, __m128, __m128 a0, __m128 a1, __m128 a2) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(l0, a0), _mm_mul_ps(l1, a1)), a2);
    }

    // gouraud for four pixels: the colour words of pixels 0-3.
    __m128i gouraudPixels(__m128 l0, __m128 l1, __m128 l2) const {
        __m128i word = _mm_setzero_si128();
        for (int c = 0; c < 4; ++c) {
            const __m128 value = mixPixels(l0, l1, l2, colourOf[0][c], colourOf[1][c], colourOf[2][c]);
            const __m128 clamped = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(255.0f));
            word = _mm_or_si128(word, _mm_sll_epi32(_mm_cvttps_epi32(clamped), _mm_cvtsi32_si128(8 * c)));
        }
        return word;
    }

    static __m128 mix(const TriangleWeights& w, const __m128* a) {
        const __m128 near = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(w.l0), a[0]), _mm_mul_ps(_mm_set1_ps(w.l1), a[1]));
        return _mm_add_ps(near, a[2]);
    }

    // triangleGouraud: each lane truncated and clamped to 0-255 as
    // truncToChannel does (max against 0 turns NaN into 0; every value from
    // 255 up truncates to 255), R in bits 0-7.
    uint32_t gouraud(const TriangleWeights& w) const {
        const __m128 clamped = _mm_min_ps(_mm_max_ps(mix(w, colour), _mm_setzero_ps()), _mm_set1_ps(255.0f));
        const __m128i channels = _mm_cvttps_epi32(clamped);
        return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(channels, channels), channels)));
    }

    // The texture lanes of triangleTexLanes in lanes 0-2.
    __m128 texLanes(const TriangleWeights& w) const { return mix(w, tex); }
};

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

// blendBilinear in 16-bit lanes, the top row's two texels beside the bottom
// row's: a channel times a weight pair summing to 256, plus 128, stays below
// 65,536, so every unsigned 16-bit product and sum is exact and each lane
// equals blendBilinear's channel, rounding step for rounding step.
inline uint32_t blendBilinearLanes(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, int32_t wu, int32_t wv) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i left = _mm_unpacklo_epi8(_mm_setr_epi32(int(c00), int(c01), 0, 0), zero);
    const __m128i right = _mm_unpacklo_epi8(_mm_setr_epi32(int(c10), int(c11), 0, 0), zero);
    const __m128i round = _mm_set1_epi16(128);
    auto mix = [&](__m128i a, __m128i b, int32_t wb) {
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(short(256 - wb))),
                                          _mm_mullo_epi16(b, _mm_set1_epi16(short(wb))));
        return _mm_srli_epi16(_mm_add_epi16(sum, round), 8);
    };
    const __m128i rows = mix(left, right, wu);  // top in lanes 0-3, bottom in 4-7
    const __m128i blended = mix(rows, _mm_unpackhi_epi64(rows, rows), wv);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(blended, blended)));
}

// MODULATE in 16-bit lanes: a channel product is at most 65,025, its shift
// by 7 at most 508, which the unsigned-saturating pack clamps to 255 as
// fastTextureFunction does; without TCC the alpha is the vertex colour's.
inline uint32_t modulateLanes(uint8_t tcc, uint32_t colour, uint32_t texel) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i product = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(colour)), zero),
                                            _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(texel)), zero));
    const __m128i shifted = _mm_srli_epi16(product, 7);
    const uint32_t word = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(shifted, shifted)));
    return tcc ? word : (word & 0x00FFFFFFu) | (colour & 0xFF000000u);
}

// The texel sample of sampleTriangleTexel from copies of the texture state
// and the sampler: REPEAT axes wrap by a mask, and the four texels of a
// bilinear sample are read through the two texel rows of their V.
template <uint32_t kPsm>
struct FastTexelSource {
    const TriangleTexture texture;
    const GSTexelSampler sampler;
    const bool repeatU, repeatV;
    const uint32_t maskU, maskV;
    const __m128 size;  // the texture's width and height in lanes 0 and 1

    FastTexelSource(const TriangleTexture& t, const GSTexelSampler& s)
        : texture(t),
          sampler(s),
          repeatU((t.wms & 3) == 0),
          repeatV((t.wmt & 3) == 0),
          maskU(uint32_t(t.width - 1)),
          maskV(uint32_t(t.height - 1)),
          size(_mm_setr_ps(float(t.width), float(t.height), 0.0f, 0.0f)) {}

    uint32_t wrapU(int64_t i) const {
        return repeatU ? uint32_t(i) & maskU
                       : uint32_t(wrapTexCoord(i, texture.wms, texture.width, texture.minu, texture.maxu));
    }
    uint32_t wrapV(int64_t i) const {
        return repeatV ? uint32_t(i) & maskV
                       : uint32_t(wrapTexCoord(i, texture.wmt, texture.height, texture.minv, texture.maxv));
    }

    uint32_t fetch(uint32_t u, uint32_t v) const {
        if constexpr (kPsm == GSCpuBackend::kGenericTexture) {
            return sampler.drawState->texelFetcher(*sampler.drawState, u, v);
        } else {
            return loadTexelColor<kPsm>(sampler, u, v);
        }
    }

    // The texel-space coordinates of triangleTexCoords in lanes 0 and 1 from
    // the lanes (S, T, Q, 0) or (U, V, 0, 0): truncOrMin is the SSE
    // truncation itself (NaN and values outside the 32-bit range give
    // INT32_MIN), and a Q of magnitude up to 1e-8 (or NaN) counts as 1.
    __m128 texelSpace(__m128 stq) const {
        if (texture.fst) {
            const __m128i fixed = _mm_and_si128(_mm_cvttps_epi32(stq), _mm_set1_epi32(0xFFFF));
            return _mm_mul_ps(_mm_cvtepi32_ps(fixed), _mm_set1_ps(0.0625f));
        }
        const __m128 q = _mm_shuffle_ps(stq, stq, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), q);
        const __m128 r = _mm_blendv_ps(one, _mm_div_ps(one, q), _mm_cmpgt_ps(magnitude, _mm_set1_ps(1.0e-8f)));
        return _mm_mul_ps(_mm_mul_ps(stq, r), size);
    }

    // triangleBilinearAxis on both axes (lanes 0 and 1): the first index by
    // floor and truncOrMin, the weight truncated and clamped to 0-255 (NaN
    // to 0; it is 0 whenever the index is out of range), and an out-of-range
    // index (not -2^31 itself) counting as weighted.
    struct BilinearAxes {
        int32_t firstU, firstV, weightU, weightV;
        bool weighted;  // either axis
    };
    static BilinearAxes bilinearAxes(__m128 uv) {
        const __m128 shifted = _mm_sub_ps(uv, _mm_set1_ps(0.5f));
        const __m128 floored = _mm_floor_ps(shifted);
        const __m128i first = _mm_cvttps_epi32(floored);
        const __m128 scaled = _mm_mul_ps(_mm_sub_ps(shifted, floored), _mm_set1_ps(256.0f));
        const __m128i outside = _mm_andnot_si128(_mm_castps_si128(_mm_cmpeq_ps(floored, _mm_set1_ps(-2147483648.0f))),
                                                 _mm_cmpeq_epi32(first, _mm_set1_epi32(INT32_MIN)));
        const __m128i weight = _mm_andnot_si128(
            outside, _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(scaled, _mm_setzero_ps()), _mm_set1_ps(255.0f))));
        const __m128i weighted =
            _mm_or_si128(outside, _mm_xor_si128(_mm_cmpeq_epi32(weight, _mm_setzero_si128()), _mm_set1_epi32(-1)));
        return {_mm_cvtsi128_si32(first), _mm_extract_epi32(first, 1), _mm_cvtsi128_si32(weight),
                _mm_extract_epi32(weight, 1), (_mm_movemask_ps(_mm_castsi128_ps(weighted)) & 3) != 0};
    }

    // The wrapped texel indices and weights of four pixels (pixel k in entry
    // k), from the pixels' texture lanes: the same lane operations as
    // texelSpace and bilinearAxes, for four pixels at once.
    struct PixelSamples {
        alignas(16) int32_t u0[4], v0[4], u1[4], v1[4], wu[4], wv[4];
        int weighted;  // bit k: pixel k reads four texels
    };

    // Axis lanes of bilinearAxes: first index, weight, and weighted (all ones).
    static void axisLanes(__m128 c, __m128i& first, __m128i& weight, __m128i& weighted) {
        const __m128 shifted = _mm_sub_ps(c, _mm_set1_ps(0.5f));
        const __m128 floored = _mm_floor_ps(shifted);
        first = _mm_cvttps_epi32(floored);
        const __m128 scaled = _mm_mul_ps(_mm_sub_ps(shifted, floored), _mm_set1_ps(256.0f));
        const __m128i outside = _mm_andnot_si128(_mm_castps_si128(_mm_cmpeq_ps(floored, _mm_set1_ps(-2147483648.0f))),
                                                 _mm_cmpeq_epi32(first, _mm_set1_epi32(INT32_MIN)));
        weight = _mm_andnot_si128(
            outside, _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(scaled, _mm_setzero_ps()), _mm_set1_ps(255.0f))));
        weighted =
            _mm_or_si128(outside, _mm_xor_si128(_mm_cmpeq_epi32(weight, _mm_setzero_si128()), _mm_set1_epi32(-1)));
    }

    void wrapLanes(__m128i index, bool repeat, uint32_t mask, bool alongU, int32_t* out) const {
        if (repeat) {
            _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(index, _mm_set1_epi32(int(mask))));
            return;
        }
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), index);
        for (int k = 0; k < 4; ++k) out[k] = int32_t(alongU ? wrapU(lanes[k]) : wrapV(lanes[k]));
    }

    void samplePixels(__m128 s, __m128 t, __m128 q, PixelSamples& out) const {
        __m128 u, v;
        if (texture.fst) {
            const __m128i mask = _mm_set1_epi32(0xFFFF);
            u = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_cvttps_epi32(s), mask)), _mm_set1_ps(0.0625f));
            v = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_cvttps_epi32(t), mask)), _mm_set1_ps(0.0625f));
        } else {
            const __m128 one = _mm_set1_ps(1.0f);
            const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), q);
            const __m128 r =
                _mm_blendv_ps(one, _mm_div_ps(one, q), _mm_cmpgt_ps(magnitude, _mm_set1_ps(1.0e-8f)));
            u = _mm_mul_ps(_mm_mul_ps(s, r), _mm_set1_ps(float(texture.width)));
            v = _mm_mul_ps(_mm_mul_ps(t, r), _mm_set1_ps(float(texture.height)));
        }
        if (!texture.bilinear) {
            wrapLanes(_mm_cvttps_epi32(u), repeatU, maskU, true, out.u0);
            wrapLanes(_mm_cvttps_epi32(v), repeatV, maskV, false, out.v0);
            out.weighted = 0;
            return;
        }
        __m128i firstU, weightU, weightedU, firstV, weightV, weightedV;
        axisLanes(u, firstU, weightU, weightedU);
        axisLanes(v, firstV, weightV, weightedV);
        // The index after the first: int64_t(first) + 1 has the low 32 bits
        // of the 32-bit sum, and the wraps read no more than those.
        const __m128i one = _mm_set1_epi32(1);
        wrapLanes(firstU, repeatU, maskU, true, out.u0);
        wrapLanes(firstV, repeatV, maskV, false, out.v0);
        auto next = [&](__m128i first, bool repeat, uint32_t mask, bool alongU, int32_t* to) {
            if (repeat) return wrapLanes(_mm_add_epi32(first, one), true, mask, alongU, to);
            alignas(16) int32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), first);
            for (int k = 0; k < 4; ++k)
                to[k] = int32_t(alongU ? wrapU(int64_t(lanes[k]) + 1) : wrapV(int64_t(lanes[k]) + 1));
        };
        next(firstU, repeatU, maskU, true, out.u1);
        next(firstV, repeatV, maskV, false, out.v1);
        _mm_store_si128(reinterpret_cast<__m128i*>(out.wu), weightU);
        _mm_store_si128(reinterpret_cast<__m128i*>(out.wv), weightV);
        out.weighted = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(weightedU, weightedV)));
    }

    // The texel of pixel k of samplePixels: the reads and the blend of sample.
    uint32_t samplePixel(const PixelSamples& p, int k) const {
        const uint32_t u0 = uint32_t(p.u0[k]), v0 = uint32_t(p.v0[k]);
        if (!((p.weighted >> k) & 1)) return fetch(u0, v0);
        return bilinearTexel(u0, v0, uint32_t(p.u1[k]), uint32_t(p.v1[k]), p.wu[k], p.wv[k]);
    }

    // The four texels of a bilinear sample, read a row at a time where the
    // format allows, and their blend.
    uint32_t bilinearTexel(uint32_t u0, uint32_t v0, uint32_t u1, uint32_t v1, int32_t wu, int32_t wv) const {
        uint32_t t00, t10, t01, t11;
        if constexpr (kPsm == GSCpuBackend::kGenericTexture) {
            t00 = fetch(u0, v0);
            t10 = fetch(u1, v0);
            t01 = fetch(u0, v1);
            t11 = fetch(u1, v1);
        } else {
            const TexelRow row0 = texelRowFor<kPsm>(sampler, v0);
            const TexelRow row1 = texelRowFor<kPsm>(sampler, v1);
            t00 = loadTexelColorInRow<kPsm>(sampler, row0, u0);
            t10 = loadTexelColorInRow<kPsm>(sampler, row0, u1);
            t01 = loadTexelColorInRow<kPsm>(sampler, row1, u0);
            t11 = loadTexelColorInRow<kPsm>(sampler, row1, u1);
        }
        return blendBilinearLanes(t00, t10, t01, t11, wu, wv);
    }

    uint32_t sample(__m128 stq) const {
        const __m128 uv = texelSpace(stq);
        if (!texture.bilinear) {
            const __m128i index = _mm_cvttps_epi32(uv);
            return fetch(wrapU(_mm_cvtsi128_si32(index)), wrapV(_mm_extract_epi32(index, 1)));
        }
        const BilinearAxes axes = bilinearAxes(uv);
        const int32_t firstU = axes.firstU, firstV = axes.firstV;
        const uint32_t u0 = wrapU(firstU), v0 = wrapV(firstV);
        if (!axes.weighted) return fetch(u0, v0);
        return bilinearTexel(u0, v0, wrapU(int64_t(firstU) + 1), wrapV(int64_t(firstV) + 1), axes.weightU,
                             axes.weightV);
    }
};

// The blend of gsBlend in 32-bit lanes for every C (0-255): (A - B) C fits a
// lane, the arithmetic shift rounds toward minus infinity as gsBlendChannel's
// does, and the two saturating packs clamp to 0-255; alpha is the source's.
// The selectors are resolved once per call.
struct FastBlendLanes {
    // Per selector A, B and D, all ones where it picks the source and the
    // destination (neither for zero).
    struct Pick {
        __m128i source, destination;
        explicit Pick(uint8_t which)
            : source(_mm_set1_epi32(which == 0 ? -1 : 0)), destination(_mm_set1_epi32(which == 1 ? -1 : 0)) {}
        __m128i of(__m128i src, __m128i dst) const {
            return _mm_or_si128(_mm_and_si128(src, source), _mm_and_si128(dst, destination));
        }
    };
    Pick a, b, d;
    uint8_t c;
    uint32_t fix;

    explicit FastBlendLanes(const GSBlendFields& sel) : a(sel.a), b(sel.b), d(sel.d), c(sel.c), fix(sel.fix) {}

    uint32_t blend(uint32_t source, uint32_t destination) const {
        const __m128i src = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(source)));
        const __m128i dst = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(destination)));
        const uint32_t weight = c == 0 ? gsAlpha(source) : c == 1 ? gsAlpha(destination) : fix;
        const __m128i difference = _mm_sub_epi32(a.of(src, dst), b.of(src, dst));
        const __m128i product = _mm_mullo_epi32(difference, _mm_set1_epi32(int(weight)));
        const __m128i sum = _mm_add_epi32(_mm_srai_epi32(product, 7), d.of(src, dst));
        const __m128i narrow = _mm_packs_epi32(sum, sum);
        const uint32_t packed = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(narrow, narrow)));
        return (packed & 0x00FFFFFFu) | (source & 0xFF000000u);
    }
};

// finishFastFragment for the textured loops, with the depth word's address
// formed once for the depth test and the depth store, and the blend in lanes.
template <bool kDepthWrite, bool kAlphaTest, bool kBlend>
inline void finishTexturedFragment(const FastFragment& f, const FastBlendLanes& lanes, const GSSpanState& span,
                                   const GSRowState& row, uint8_t* memory, int32_t x, uint32_t zAddress, uint32_t z,
                                   uint32_t colour) {
    if constexpr (kAlphaTest) {
        if (!gsAlphaTestPasses(f.atst, gsAlpha(colour), f.aref)) {
            const GSRowState copy = row;  // keeps the loop's row out of reach of the call
            GSCpuBackend::writeFragment(span, copy, x, z, colour, 0);
            return;
        }
    }
    const uint32_t frameAddress = fastFrameAddress(row, uint32_t(x));
    uint32_t out = colour;
    if constexpr (kBlend) {
        if (gsAlpha(colour) >= 0x80 || f.pabe == 0) out = lanes.blend(colour, fastLoad32(memory, frameAddress));
    }
    fastStore32(memory, frameAddress, out | f.fba);
    // The depth word's top byte is read after the frame store: the two may share memory.
    if constexpr (kDepthWrite)
        fastStore32(memory, zAddress, (fastLoad32(memory, zAddress) & 0xFF000000u) | (z & 0xFFFFFFu));
}

// Four columns of a row at once: the weights of triangleWeightsAt and the
// coverage of triangleCovers, each lane the same float operations in the same
// order, and the depths of triangleDepth, each lane the same double sum
// converted as truncSaturate<uint32_t> converts it (NaN and values below 0 to
// 0, values from 2^32 - 1 up to the top, the rest truncated: floor, which
// equals truncation there, then the offset by 2^31 that lets the signed
// conversion hold the whole range; both steps are exact).
struct FastQuadWeights {
    __m128 x2, dy12, dy20, inverse;
    __m128d dz0, dz1, z2;

    FastQuadWeights(const TrianglePlane& plane, double depth0, double depth1, double depth2)
        : x2(_mm_set1_ps(plane.x2)),
          dy12(_mm_set1_ps(plane.dy12)),
          dy20(_mm_set1_ps(plane.dy20)),
          inverse(_mm_set1_ps(plane.inverse)),
          dz0(_mm_set1_pd(depth0 - depth2)),
          dz1(_mm_set1_pd(depth1 - depth2)),
          z2(_mm_set1_pd(depth2)) {}

    struct Quad {
        alignas(16) float l0[4], l1[4], l2[4];
        alignas(16) uint32_t z[4];
    };

    // The covered lanes of columns x to x + 3 as a bit mask (bit k for
    // x + k), with their weights and depths in quad.
    int covered(const TriangleRowTerms& terms, int32_t x, Quad& quad) const {
        const __m128 column = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3)));
        const __m128 dx = _mm_sub_ps(_mm_add_ps(column, _mm_set1_ps(0.5f)), x2);
        const __m128 l0 = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(dy12, dx), _mm_set1_ps(terms.b0)), inverse);
        const __m128 l1 = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(dx, dy20), _mm_set1_ps(terms.b1)), inverse);
        const __m128 l2 = _mm_sub_ps(_mm_sub_ps(_mm_set1_ps(1.0f), l0), l1);
        const __m128 bias = _mm_set1_ps(kTriangleCoverageBias);
        const int mask = _mm_movemask_ps(
            _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(l0, bias), _mm_cmpge_ps(l1, bias)), _mm_cmpge_ps(l2, bias)));
        if (mask == 0) return 0;
        _mm_store_ps(quad.l0, l0);
        _mm_store_ps(quad.l1, l1);
        _mm_store_ps(quad.l2, l2);
        const __m128i low = depths(_mm_cvtps_pd(l0), _mm_cvtps_pd(l1));
        const __m128i high = depths(_mm_cvtps_pd(_mm_movehl_ps(l0, l0)), _mm_cvtps_pd(_mm_movehl_ps(l1, l1)));
        _mm_store_si128(reinterpret_cast<__m128i*>(quad.z), _mm_unpacklo_epi64(low, high));
        return mask;
    }

    __m128i depths(__m128d l0, __m128d l1) const {
        const __m128d sum =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(l1, dz1), _mm_add_pd(_mm_mul_pd(l0, dz0), z2)), _mm_set1_pd(0.5));
        const __m128d clamped = _mm_min_pd(_mm_max_pd(sum, _mm_setzero_pd()), _mm_set1_pd(4294967295.0));
        const __m128d offset = _mm_sub_pd(_mm_floor_pd(clamped), _mm_set1_pd(2147483648.0));
        return _mm_xor_si128(_mm_cvttpd_epi32(offset), _mm_set1_epi32(INT32_MIN));
    }
};

// Flattened: with 36 loops in one file the compiler would otherwise stop
// inlining the walk's and the sampler's helpers into them.
template <uint32_t kPsm, uint32_t kVariant>
[[gnu::flatten]] void drawTriangleFast(TriangleCall<kPsm>& call) {
    static_assert(kVariant < 8);
    constexpr bool kDepthWrite = (kVariant & 4) != 0;
    constexpr bool kAlphaTest = (kVariant & 2) != 0;
    constexpr bool kBlend = (kVariant & 1) != 0;
    const GSSpanState& span = call.span;
    // ZTST NEVER: no pixel passes, the spans are still counted.
    if (span.ztst == 0) {
        walkTriangleRows(call, [](int32_t, int32_t, int32_t) {});
        return;
    }
    if (drawTriangleWide<kPsm, kVariant>(call)) return;
    const bool readDepth = span.ztst != 1, greater = span.ztst == 3, z24 = span.zIsZ24 != 0;
    uint8_t* const memory = span.localMemory;
    const auto zReader = span.zReader;
    const uint32_t zBase = span.zBase, frameWidth = span.frameWidth;
    const FastFragment fragment(span);
    const FastBlendLanes blendLanes(fragment.sel);
    const FastTexelSource<kPsm> texels(call.texture, call.sampler);
    const FastMixLanes lanes(call.lanes);
    const TrianglePlane plane = call.plane;
    const FastQuadWeights quads(plane, call.z0, call.z1, call.z2);
    const bool iip = call.iip != 0;
    const uint32_t flatColour = call.flatColour;
    const uint8_t tcc = call.state.tcc, tfx = call.state.tfx & 3;
    // Whether the frame pages and the depth pages the triangle's box can reach
    // are apart (neither range wrapping at the end of local memory): then no
    // frame store can change a stored depth, and the depths of four columns
    // are read and tested at once before any of them is drawn.
    const GSTriangleSetup& setup = call.setup;
    auto pages = [&](uint32_t base) {
        const int64_t lowest = int64_t(base) + int64_t(frameWidth) * (setup.firstRow >> 5) + (setup.firstColumn >> 6);
        const int64_t highest = int64_t(base) + int64_t(frameWidth) * (setup.lastRow >> 5) + (setup.lastColumn >> 6);
        return std::pair<int64_t, int64_t>(lowest, highest);
    };
    const auto framePages = pages(span.framePage), depthPages = pages(span.zPage);
    const bool apart = setup.firstRow >= 0 && setup.firstColumn >= 0 && framePages.second < 512 &&
                       depthPages.second < 512 &&
                       (framePages.second < depthPages.first || depthPages.second < framePages.first);
    const bool quadDepth = readDepth && z24 && apart;
    const __m128i sign = _mm_set1_epi32(INT32_MIN);
    walkTriangleRows(call, [&](int32_t y, int32_t first, int32_t last) {
        GSRowState fresh;
        GSCpuBackend::initRowState(fresh, span, y);
        const GSRowState row = fresh;
        const TriangleRowTerms terms = triangleRowTerms(plane, y);
        FastQuadWeights::Quad quad;
        // The textured colour and the rest of the pixel in lane k, which
        // passed the depth test.
        auto draw = [&](int k, int32_t px, uint32_t zAddress) {
            const TriangleWeights w{quad.l0[k], quad.l1[k], quad.l2[k]};
            const uint32_t texel = texels.sample(lanes.texLanes(w));
            const uint32_t colour = iip ? lanes.gouraud(w) : flatColour;
            const uint32_t textured =
                tfx == 0 ? modulateLanes(tcc, colour, texel) : fastTextureFunction(tcc, tfx, colour, texel);
            finishTexturedFragment<kDepthWrite, kAlphaTest, kBlend>(fragment, blendLanes, span, row, memory, px,
                                                                    zAddress, quad.z[k], textured);
        };
        for (int32_t x = first; x <= last; x += 4) {
            int mask = quads.covered(terms, x, quad);
            if (last - x < 3) mask &= (2 << (last - x)) - 1;
            if (mask == 0) continue;
            if (quadDepth) {
                // The four stored depths (columns past the span read harmlessly), compared
                // unsigned: GEQUAL fails where stored > z, GREATER also where equal.
                alignas(16) uint32_t address[4];
                const uint32_t column = uint32_t(x) & 63;
                if (column <= 60) {
                    // fastDepthAddress of the four columns, which share a page: the
                    // swizzle entries side by side, the same 32-bit sums and mask.
                    const __m128i entries = _mm_cvtepu16_epi32(
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.z32Row + column)));
                    const __m128i page = _mm_set1_epi32(int((row.zPage + (uint32_t(x) >> 6)) << 13));
                    _mm_store_si128(reinterpret_cast<__m128i*>(address),
                                    _mm_and_si128(_mm_add_epi32(page, _mm_slli_epi32(entries, 2)),
                                                  _mm_set1_epi32(0x3FFFFC)));
                } else {
                    for (int k = 0; k < 4; ++k) address[k] = fastDepthAddress(row, uint32_t(x + k));
                }
                const __m128i stored = _mm_and_si128(
                    _mm_setr_epi32(int(fastLoad32(memory, address[0])), int(fastLoad32(memory, address[1])),
                                   int(fastLoad32(memory, address[2])), int(fastLoad32(memory, address[3]))),
                    _mm_set1_epi32(0xFFFFFF));
                const __m128i z = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(quad.z)), sign);
                const __m128i s = _mm_xor_si128(stored, sign);
                __m128i fails = _mm_cmpgt_epi32(s, z);
                if (greater) fails = _mm_or_si128(fails, _mm_cmpeq_epi32(s, z));
                mask &= ~_mm_movemask_ps(_mm_castsi128_ps(fails));
                if (mask == 0) continue;
                // The texture lanes, texel indices and colours of all four columns at once.
                const __m128 l0 = _mm_load_ps(quad.l0), l1 = _mm_load_ps(quad.l1), l2 = _mm_load_ps(quad.l2);
                auto texLane = [&](int c) {
                    return FastMixLanes::mixPixels(l0, l1, l2, lanes.texOf[0][c], lanes.texOf[1][c],
                                                   lanes.texOf[2][c]);
                };
                typename FastTexelSource<kPsm>::PixelSamples samples;
                texels.samplePixels(texLane(0), texLane(1), texLane(2), samples);
                alignas(16) uint32_t colours[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(colours),
                                iip ? lanes.gouraudPixels(l0, l1, l2) : _mm_set1_epi32(int(flatColour)));
                while (mask != 0) {
                    const int k = __builtin_ctz(unsigned(mask));
                    mask &= mask - 1;
                    const uint32_t texel = texels.samplePixel(samples, k);
                    const uint32_t colour = colours[k];
                    const uint32_t textured =
                        tfx == 0 ? modulateLanes(tcc, colour, texel) : fastTextureFunction(tcc, tfx, colour, texel);
                    finishTexturedFragment<kDepthWrite, kAlphaTest, kBlend>(fragment, blendLanes, span, row, memory,
                                                                            x + k, address[k], quad.z[k], textured);
                }
                continue;
            }
            while (mask != 0) {
                const int k = __builtin_ctz(unsigned(mask));
                mask &= mask - 1;
                const int32_t px = x + k;
                const uint32_t z = quad.z[k];
                const uint32_t ux = uint32_t(px);
                const uint32_t zAddress = z24 ? fastDepthAddress(row, ux) : 0;
                if (readDepth) {
                    const uint32_t stored = z24 ? fastLoad32(memory, zAddress) & 0xFFFFFFu
                                                : zReader(memory, zBase, frameWidth, ux, uint32_t(row.y));
                    if (greater ? z <= stored : z < stored) continue;
                }
                draw(k, px, zAddress);
            }
        }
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
