#pragma once
// The texel loads of one sprite pixel, in the one order that the sprite
// drawers and the reference rasterizer's sprites share: texel (U.low, V.low)
// first, and unless both weights are 0 then (U.high, V.low), (U.low, V.high)
// and (U.high, V.high), blended. A nearest sample has both weights 0, so it
// makes one load. The order matters to a page cache: it decides which page the
// cache holds afterwards.

#include <cstdint>

#include "renderer/sprite_sampling.h"

namespace gs_detail {

// low(u) and high(u) give the colour word of texel u of the rows V.low and
// V.high, u already wrapped.
template <class Low, class High>
[[gnu::always_inline]] inline uint32_t sampleRowTexels(const Low& low, const High& high, const TexAxisSample& u,
                                                       const TexAxisSample& v) {
    const uint32_t c00 = low(uint32_t(u.low));
    if (u.weight == 0 && v.weight == 0) return c00;
    const uint32_t c10 = low(uint32_t(u.high));
    const uint32_t c01 = high(uint32_t(u.low));
    const uint32_t c11 = high(uint32_t(u.high));
    return blendBilinear(c00, c10, c01, c11, u.weight, v.weight);
}

// load(u, v) gives the colour word of texel (u, v), both already wrapped.
template <class Load>
[[gnu::always_inline]] inline uint32_t sampleTexels(const Load& load, const TexAxisSample& u, const TexAxisSample& v) {
    const auto low = [&](uint32_t x) { return load(x, uint32_t(v.low)); };
    const auto high = [&](uint32_t x) { return load(x, uint32_t(v.high)); };
    return sampleRowTexels(low, high, u, v);
}

}  // namespace gs_detail
