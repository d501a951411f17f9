#pragma once
// The band rasterizer's row walk over a triangle set-up: per row the weights
// at column 0, the span narrowed by each weight's edge with a margin of one
// column on each side, and the coverage test of the reference (all three
// weights at least -0.0001, no fill convention) at every visited centre.

#include <algorithm>
#include <cmath>

#include "renderer/band_state.h"
#include "renderer/colour_word.h"
#include "renderer/float_to_int.h"

namespace gs_detail {

inline constexpr float kBandCoverageBias = -0.0001f;

// Narrows [lower, upper] to the columns where v + s x can still reach the bias.
inline void narrowSpan(float v, float s, float& lower, float& upper) {
    if (s > 0.0f) {
        lower = std::max(lower, (kBandCoverageBias - v) / s - 1.0f);
    } else if (s < 0.0f) {
        upper = std::min(upper, (kBandCoverageBias - v) / s + 1.0f);
    } else if (v < kBandCoverageBias) {
        upper = -1.0f;
    }
}

// Calls beginRow(y, firstVisited, lastVisited) for each row with columns to
// visit, then covered(x, l0, l1, l2) for each covered pixel of it.
template <typename BeginRow, typename Covered>
void walkTriangle(GSDrawState& state, const GSTriangleSetup& setup, BeginRow&& beginRow, Covered&& covered) {
    for (int32_t y = setup.firstRow; y <= setup.lastRow; ++y) {
        const float dy = float(y) + 0.5f - setup.y2;
        const float dx = 0.5f - setup.x2;
        const float k0 = setup.a0 * dx + setup.b0 * dy;
        const float k1 = setup.a1 * dx + setup.b1 * dy;
        float lower = float(setup.firstColumn), upper = float(setup.lastColumn);
        narrowSpan(k0, setup.a0, lower, upper);
        narrowSpan(k1, setup.a1, lower, upper);
        narrowSpan(1.0f - k0 - k1, -(setup.a0 + setup.a1), lower, upper);
        if (!(lower <= upper)) continue;
        const int32_t first = std::max(setup.firstColumn, truncSaturate<int32_t>(std::floor(lower)));
        const int32_t last = std::min(setup.lastColumn, truncSaturate<int32_t>(std::ceil(upper)));
        if (first > last) continue;
        state.pixelCounter += uint64_t(last - first + 1);
        beginRow(y);
        for (int32_t x = first; x <= last; ++x) {
            const float l0 = setup.a0 * float(x) + k0;
            const float l1 = setup.a1 * float(x) + k1;
            const float l2 = 1.0f - l0 - l1;
            if (l0 >= kBandCoverageBias && l1 >= kBandCoverageBias && l2 >= kBandCoverageBias) covered(x, l0, l1, l2);
        }
    }
}

// A vertex attribute at the weights: (l0 (a0 - a2) + l1 (a1 - a2)) + a2 in float.
inline float bandMix(float l0, float l1, float a0, float a1, float a2) { return (l0 * (a0 - a2) + l1 * (a1 - a2)) + a2; }

// The depth at the weights, as the reference computes it, in double.
inline uint32_t bandDepth(float l0, float l1, const GSVertex* v) {
    return truncSaturate<uint32_t>(double(l1) * (v[1].z - v[2].z) + (double(l0) * (v[0].z - v[2].z) + v[2].z) + 0.5);
}

// The colour and fog of a covered pixel: vertex 2's colour without IIP.
struct BandShading {
    const GSVertex* v;
    bool iip;
    bool fge;

    uint32_t colour(float l0, float l1) const {
        if (!iip) return gsColourWord(v[2].r, v[2].g, v[2].b, v[2].a);
        auto channel = [&](uint8_t c0, uint8_t c1, uint8_t c2) {
            return truncToChannel(bandMix(l0, l1, float(c0), float(c1), float(c2)));
        };
        return gsColourWord(channel(v[0].r, v[1].r, v[2].r), channel(v[0].g, v[1].g, v[2].g),
                            channel(v[0].b, v[1].b, v[2].b), channel(v[0].a, v[1].a, v[2].a));
    }
    uint8_t fog(float l0, float l1) const {
        return fge ? truncToChannel(bandMix(l0, l1, float(v[0].fog), float(v[1].fog), float(v[2].fog))) : 0;
    }
};

}  // namespace gs_detail
