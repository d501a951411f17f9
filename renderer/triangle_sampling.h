#pragma once
// Texture coordinates of a textured triangle's pixel and their sampling: the
// UV form (truncated, wrapped to 16 bits, in 1/16 texel) and the STQ form
// (S and T times 1/Q), the nearest texel by truncation and the bilinear pair
// by floor with 8-bit weights. A coordinate that is not a number or lies
// outside the signed 32-bit range becomes INT32_MIN. The wrap modes and the
// rounded blend are the sprite drawers' (gs_sprite_sampling.h).

#include <cmath>
#include <cstdint>

#include "renderer/float_to_int.h"

namespace gs_detail {

inline constexpr int32_t kOutOfRangeTexel = INT32_MIN;

// Truncation toward zero; INT32_MIN for NaN and values outside the range.
inline int32_t truncOrMin(float value) {
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return kOutOfRangeTexel;
    return truncSaturate<int32_t>(value);
}

// Texel-space u and v of a pixel from its interpolated (S, T, Q) or (U, V).
struct TriangleTexCoords {
    float u = 0, v = 0;
};

inline TriangleTexCoords triangleTexCoords(uint8_t fst, float s, float t, float q, int32_t textureWidth,
                                           int32_t textureHeight) {
    if (fst) {
        const uint16_t u = uint16_t(uint32_t(truncOrMin(s)) & 0xFFFFu);
        const uint16_t v = uint16_t(uint32_t(truncOrMin(t)) & 0xFFFFu);
        return {float(u) * 0.0625f, float(v) * 0.0625f};
    }
    const float r = std::fabs(q) > 1.0e-8f ? 1.0f / q : 1.0f;
    return {(s * r) * float(textureWidth), (t * r) * float(textureHeight)};
}

// One axis of a bilinear lookup before wrapping: the first index and the
// weight of the second in 1/256. An out-of-range coordinate gives index
// INT32_MIN and blends with weight 0 while counting as weighted, so all four
// texels are read.
struct TriangleAxis {
    int32_t first = 0;
    int32_t weight = 0;   // used in the blend
    bool weighted = false;  // not zero for the one-read shortcut
};

inline TriangleAxis triangleBilinearAxis(float c) {
    const float shifted = c - 0.5f;
    const float floored = std::floor(shifted);
    TriangleAxis axis;
    axis.first = truncOrMin(floored);
    if (axis.first == kOutOfRangeTexel && !(floored == -2147483648.0f)) {
        axis.weighted = true;
        return axis;
    }
    axis.weight = truncSaturate<int32_t>((shifted - floored) * 256.0f, 0, 255);
    axis.weighted = axis.weight != 0;
    return axis;
}

}  // namespace gs_detail
