#pragma once
// Texture coordinates of a textured sprite and their sampling: the corner
// coordinates and steps of the sprite, the coordinate of a column or row, one
// axis sampled nearest or bilinear with an 8-bit weight, the four wrap modes
// and the rounded bilinear blend. Inline pure functions for the drawers' loops.

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "renderer/float_to_int.h"
#include "renderer/types.h"

namespace gs_detail {

// One axis of a texel lookup: two wrapped indices and the weight of high in
// 1/256. Nearest sampling gives low == high and weight 0.
struct TexAxisSample {
    int32_t low = 0;
    int32_t high = 0;
    int32_t weight = 0;
};

// The U halves of one sprite row's lookups, entry k for clipped column
// xStart + k (renderer/tex_column_table.h builds it): rows of up to 2,048 pixels.
inline constexpr int32_t kTexColumnEntries = 2048;
struct TexColumnTable {
    TexAxisSample entries[kTexColumnEntries];
};

// The corner coordinates of a sprite (vertex 0's, at its unclipped top-left
// pixel) and the change per pixel to the right and per row down.
struct SpriteTexCoords {
    float u0 = 0, v0 = 0, du = 0, dv = 0;
};

// 0 REPEAT, 1 CLAMP, 2 REGION_CLAMP (the maximum wins when min > max),
// 3 REGION_REPEAT (min is the mask, max is ORed in). Never negative.
inline int32_t wrapTexCoord(int64_t i, uint32_t mode, int32_t size, int32_t minC, int32_t maxC) {
    switch (mode & 3) {
        case 0: return int32_t(i & int64_t(size - 1));
        case 1: return i < 0 ? 0 : i >= size - 1 ? size - 1 : int32_t(i);
        case 2: {
            const int64_t raised = i < minC ? minC : i;
            return int32_t(raised > maxC ? maxC : raised);
        }
        default: return int32_t((i & minC) | maxC);
    }
}

// Vertex 0 and vertex 1 as texel coordinates, and the steps over the sprite.
// UV coordinates drop their four fraction bits; a Q of magnitude up to 1e-8,
// or a NaN, counts as 1.
inline SpriteTexCoords setupSpriteTexCoords(const GSPrimitive& primitive, uint8_t fst, int32_t textureWidth,
                                            int32_t textureHeight, int32_t width, int32_t height) {
    const GSVertex& a = primitive.vertices[0];
    const GSVertex& b = primitive.vertices[1];
    float u0, v0, u1, v1;
    if (fst) {
        u0 = float(a.u >> 4);
        v0 = float(a.v >> 4);
        u1 = float(b.u >> 4);
        v1 = float(b.v >> 4);
    } else {
        const float qa = std::fabs(a.q) > 1e-8f ? a.q : 1.0f;
        const float qb = std::fabs(b.q) > 1e-8f ? b.q : 1.0f;
        u0 = a.s / qa * float(textureWidth);
        v0 = a.t / qa * float(textureHeight);
        u1 = b.s / qb * float(textureWidth);
        v1 = b.t / qb * float(textureHeight);
    }
    return {u0, v0, (u1 - u0) / float(width), (v1 - v0) / float(height)};
}

// The coordinate of the pixel offset columns or rows from the corner; in UV
// mode quantised to 1/16 texel within 0-4095.9375. The offset is 64-bit so
// that a column minus a far-off sprite corner cannot overflow.
inline float texCoordAt(float corner, float step, int64_t offset, uint8_t fst) {
    const float c = (float(offset) + 0.5f) * step + corner;
    if (!fst) return c;
    const int32_t n = truncSaturate<int32_t>(c * 16.0f + 0.5f, 0, 0xFFFF);
    return float(n) * 0.0625f;
}

inline TexAxisSample sampleTexAxis(float c, uint8_t bilinear, uint32_t mode, int32_t size, int32_t minC,
                                   int32_t maxC) {
    TexAxisSample sample;
    if (!bilinear) {
        sample.low = sample.high = wrapTexCoord(truncSaturate<int32_t>(c), mode, size, minC, maxC);
        return sample;
    }
    const float shifted = c - 0.5f;
    const int32_t i = truncSaturate<int32_t>(std::floor(shifted));
    sample.weight = truncSaturate<int32_t>((shifted - float(i)) * 256.0f, 0, 255);
    sample.low = wrapTexCoord(i, mode, size, minC, maxC);
    sample.high = wrapTexCoord(int64_t(i) + 1, mode, size, minC, maxC);
    return sample;
}

// Per channel: the two rows blended across by wu, then down by wv, each step
// rounded; c00 alone when both weights are 0. Each step is
// (a x (256 - w) + b x w + 128) >> 8 with w in 0-255, at most 65,408, so all
// four channels of both rows go at once in unsigned 16-bit lanes.
inline uint32_t blendBilinear(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, int32_t wu, int32_t wv) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    auto step = [&](__m128i a, __m128i b, int32_t w) {
        const __m128i weighted = _mm_add_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(short(256 - w))),
                                               _mm_mullo_epi16(b, _mm_set1_epi16(short(w))));
        return _mm_srli_epi16(_mm_add_epi16(weighted, half), 8);
    };
    // Lanes 0-3 the top row's channels, lanes 4-7 the bottom row's.
    const __m128i left = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, int(c01), int(c00)), zero);
    const __m128i right = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, int(c11), int(c10)), zero);
    const __m128i across = step(left, right, wu);
    const __m128i down = step(across, _mm_unpackhi_epi64(across, across), wv);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(down, down)));
}

}  // namespace gs_detail
