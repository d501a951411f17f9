#pragma once
// The textured triangle drawer's parts that every one of its loops shares:
// the values formed once per call (TriangleCall), the row and span walk, the
// depth test, the textured colour of a pixel, and the general loop. The
// instances differ only in TriangleCall::fetch. The loops and the choice among
// them are in gs_triangle_drawer_loops.h.
//
// Coverage, weights and every interpolated attribute are the reference
// rasterizer's own functions (gs_triangle_drawer_pixel.h), so a drawer pixel
// equals the reference pixel. The span of a row is estimated from the set-up's
// gradients, widened by the weights' rounding and by one column on each side;
// the exact decision is the coverage test at each visited centre.

#include <algorithm>
#include <cmath>

#include "renderer/colour_word.h"
#include "renderer/cpu_backend.h"
#include "renderer/fast_fragment.h"
#include "renderer/texel_load.h"
#include "renderer/texture_colour.h"
#include "renderer/triangle_drawer_pixel.h"

namespace gs_detail {

template <uint32_t kPsm>
struct TriangleCall {
    GSDrawState& state;
    const GSTexelSampler& sampler;
    const GSTriangleSetup& setup;
    const GSVertex* v;
    uint8_t iip, fst;
    TrianglePlane plane;
    TriangleVertexLanes lanes;
    TriangleTexture texture;
    GSSpanState span;
    double z0, z1, z2;
    uint32_t flatColour;

    TriangleCall(GSDrawState& drawState, const GSTexelSampler& texelSampler, const GSTriangleSetup& triangle,
                 uint8_t gouraud, uint8_t fixedTexCoords)
        : state(drawState),
          sampler(texelSampler),
          setup(triangle),
          v(triangle.vertices),
          iip(gouraud),
          fst(fixedTexCoords),
          plane(trianglePlane(triangle.vertices, float(drawState.offsetX), float(drawState.offsetY))),
          lanes(triangleVertexLanes(triangle.vertices, fixedTexCoords)),
          z0(v[0].z),
          z1(v[1].z),
          z2(v[2].z),
          flatColour(gsColourWord(v[2].r, v[2].g, v[2].b, v[2].a)) {
        texture.fst = fixedTexCoords;
        texture.bilinear = drawState.bilinear;
        texture.wms = drawState.wms;
        texture.wmt = drawState.wmt;
        texture.width = drawState.textureWidth;
        texture.height = drawState.textureHeight;
        texture.minu = drawState.minu;
        texture.maxu = drawState.maxu;
        texture.minv = drawState.minv;
        texture.maxv = drawState.maxv;
        GSCpuBackend::initSpanState(span, drawState);
    }

    // One texel at wrapped coordinates: inline for the eight formats with a
    // drawer of their own, through the draw state's fetcher for the others.
    uint32_t fetch(uint32_t u, uint32_t tv) const {
        if constexpr (kPsm == GSCpuBackend::kGenericTexture) {
            return sampler.drawState->texelFetcher(*sampler.drawState, u, tv);
        } else {
            return loadTexelColor<kPsm>(sampler, u, tv);
        }
    }

    uint32_t depthAt(const TriangleWeights& w) const { return triangleDepth(w, z0, z1, z2); }
    uint32_t colourAt(const TriangleWeights& w) const { return iip ? triangleGouraud(w, lanes) : flatColour; }
    uint8_t fogAt(const TriangleWeights& w) const { return span.fge ? triangleFog(w, lanes) : 0; }

    // The pixel's texel colour.
    uint32_t texelAt(const TriangleWeights& w) const {
        return sampleTriangleTexel(texture, triangleTexLanes(w, lanes),
                                   [this](uint32_t u, uint32_t tv) { return fetch(u, tv); });
    }

    // The vertex colour combined with the pixel's texel by TFX and TCC.
    uint32_t texturedColourAt(const TriangleWeights& w) const {
        const uint32_t c = colourAt(w);
        const uint32_t texel = texelAt(w);
        return applyTextureFunction(state.tcc, state.tfx, gsRed(c), gsGreen(c), gsBlue(c), gsAlpha(c), gsRed(texel),
                                    gsGreen(texel), gsBlue(texel), gsAlpha(texel));
    }
};

// Narrows [lower, upper] to the columns where b + g x can still reach bias,
// with a margin of one column on each side; a bound that comes out as NaN
// leaves the bound as it was.
inline void narrowTriangleSpan(float b, float g, float bias, float& lower, float& upper) {
    if (g > 0.0f) {
        lower = std::max(lower, (bias - b) / g - 1.0f);
    } else if (g < 0.0f) {
        upper = std::min(upper, (bias - b) / g + 1.0f);
    } else if (b < bias) {
        upper = -1.0f;
    }
}

// How far a weight of the span estimate or of the coverage test may lie from
// the exact linear weight through rounding: a generous 16 units of rounding
// of the largest magnitude the weight is formed from. The estimate tests
// against the coverage bias less this, so the span it gives holds every
// column the coverage test can accept, also on long, nearly level edges
// whose weights change by far less than their rounding across a column.
inline float triangleWeightSlack(float magnitude) { return magnitude * (16.0f / 16777216.0f); }

// Visits the rows of the set-up in increasing order. For each row whose span
// estimate is not empty it adds the span's width to the pixel counter, then
// calls row(y, first, last) with the span's first and last column.
template <uint32_t kPsm, typename Row>
inline void walkTriangleRows(TriangleCall<kPsm>& call, Row&& row) {
    const GSTriangleSetup& setup = call.setup;
    const TrianglePlane& plane = call.plane;
    const float cx0 = setup.a0 * (0.5f - setup.x2);
    const float cx1 = setup.a1 * (0.5f - setup.x2);
    const float sx = setup.a0 + setup.a1;
    // The largest column offset from vertex 2 within the box, and the
    // magnitudes of the x terms of the two weights.
    const float reach = std::max(std::fabs(float(setup.firstColumn)), std::fabs(float(setup.lastColumn))) +
                        std::fabs(0.5f - setup.x2) + 1.0f;
    const float inverse = std::fabs(plane.inverse);
    const float across0 = std::fabs(plane.dy12) * reach, across1 = std::fabs(plane.dy20) * reach;
    for (int32_t y = setup.firstRow; y <= setup.lastRow; ++y) {
        const float ry = (float(y) + 0.5f) - setup.y2;
        const float w0r = setup.b0 * ry + cx0;
        const float w1r = setup.b1 * ry + cx1;
        const float w2r = (1.0f - w0r) - w1r;
        const float m0 = (across0 + std::fabs(plane.dx21 * ry)) * inverse;
        const float m1 = (across1 + std::fabs(plane.dx02 * ry)) * inverse;
        float lower = float(setup.firstColumn), upper = float(setup.lastColumn);
        narrowTriangleSpan(w0r, setup.a0, kTriangleCoverageBias - triangleWeightSlack(m0), lower, upper);
        narrowTriangleSpan(w1r, setup.a1, kTriangleCoverageBias - triangleWeightSlack(m1), lower, upper);
        narrowTriangleSpan(w2r, -sx, kTriangleCoverageBias - triangleWeightSlack(1.0f + 2.0f * (m0 + m1)), lower,
                           upper);
        if (!(lower <= upper)) continue;
        const int32_t first = std::max(setup.firstColumn, truncSaturate<int32_t>(std::floor(lower)));
        const int32_t last = std::min(setup.lastColumn, truncSaturate<int32_t>(std::ceil(upper)));
        if (first > last) continue;
        call.state.pixelCounter += uint64_t(int64_t(last) - int64_t(first) + 1);
        row(y, first, last);
    }
}

// The rows of walkTriangleRows, with beginRow(y) called for each, then
// pixel(x, weights) for every covered centre of its span.
template <uint32_t kPsm, typename BeginRow, typename Pixel>
inline void walkTriangleSpans(TriangleCall<kPsm>& call, BeginRow&& beginRow, Pixel&& pixel) {
    // A copy: a loop's frame and depth stores may alias any memory, and would
    // otherwise force the plane to be read again at every pixel.
    const TrianglePlane plane = call.plane;
    walkTriangleRows(call, [&](int32_t y, int32_t first, int32_t last) {
        beginRow(y);
        const TriangleRowTerms terms = triangleRowTerms(plane, y);
        for (int32_t x = first; x <= last; ++x) {
            const TriangleWeights w = triangleWeightsAt(plane, terms, x);
            if (triangleCovers(w)) pixel(x, w);
        }
    });
}

// The general loop: every combination of state. A pixel that passes the depth
// test is textured and handed to writeFragment with its fog value.
template <uint32_t kPsm>
void drawTriangleGeneral(TriangleCall<kPsm>& call) {
    GSRowState row;
    walkTriangleSpans(
        call, [&](int32_t y) { GSCpuBackend::initRowState(row, call.span, y); },
        [&](int32_t x, const TriangleWeights& w) {
            const uint32_t z = call.depthAt(w);
            if (!fastDepthPasses(call.span, row, x, z)) return;
            GSCpuBackend::writeFragment(call.span, row, x, z, call.texturedColourAt(w), call.fogAt(w));
        });
}

}  // namespace gs_detail
