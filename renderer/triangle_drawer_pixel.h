#pragma once
// The per-pixel arithmetic of a triangle that the reference rasterizer and the
// textured triangle drawers share, so the two give the same pixel by
// construction: the weights of the three vertices at a pixel centre, the
// coverage test, the attributes mixed by the weights (colour, fog, depth and
// texture coordinates) and the texel sample by the triangle rules. Inline
// pure functions; the float operations and their order are fixed here and
// nowhere else.

#include <cmath>
#include <cstdint>

#include "renderer/colour_word.h"
#include "renderer/float_to_int.h"
#include "renderer/pixel_ops.h"
#include "renderer/types.h"
#include "renderer/sprite_sampling.h"
#include "renderer/triangle_sampling.h"

namespace gs_detail {

// A pixel is covered when all three weights are at least this; a weight that
// is not a number fails.
inline constexpr float kTriangleCoverageBias = -0.0001f;
// Triangles whose doubled area has a smaller magnitude draw nothing.
inline constexpr float kTriangleDegenerateArea = 0.001f;

// The triangle's vertices in window coordinates (less the drawing offset's
// whole pixels), the edge differences the weights are built from and the
// signed reciprocal of the doubled area m.
struct TrianglePlane {
    float x2 = 0, y2 = 0;
    float dy12 = 0, dx21 = 0, dy20 = 0, dx02 = 0;  // y1 - y2, x2 - x1, y2 - y0, x0 - x2
    float m = 0;
    float inverse = 0;
};

inline TrianglePlane trianglePlane(const GSVertex* v, float offsetX, float offsetY) {
    const float x0 = v[0].x - offsetX, y0 = v[0].y - offsetY;
    const float x1 = v[1].x - offsetX, y1 = v[1].y - offsetY;
    const float x2 = v[2].x - offsetX, y2 = v[2].y - offsetY;
    TrianglePlane plane;
    plane.x2 = x2;
    plane.y2 = y2;
    plane.dy12 = y1 - y2;
    plane.dx21 = x2 - x1;
    plane.dy20 = y2 - y0;
    plane.dx02 = x0 - x2;
    plane.m = (y1 - y2) * (x0 - x2) + (y0 - y2) * (x2 - x1);
    const float magnitude = 1.0f / std::fabs(plane.m);
    plane.inverse = plane.m < 0.0f ? -magnitude : magnitude;
    return plane;
}

inline bool triangleIsDegenerate(const TrianglePlane& plane) { return std::fabs(plane.m) < kTriangleDegenerateArea; }

// The part of the weights that is fixed along row y.
struct TriangleRowTerms {
    float b0 = 0, b1 = 0;  // (x2 - x1) (py - y2) and (py - y2) (x0 - x2)
};

inline TriangleRowTerms triangleRowTerms(const TrianglePlane& plane, int32_t y) {
    const float py = float(y) + 0.5f;
    const float dy = py - plane.y2;
    return {plane.dx21 * dy, dy * plane.dx02};
}

struct TriangleWeights {
    float l0 = 0, l1 = 0, l2 = 0;
};

// The weights at the centre of column x of the row.
inline TriangleWeights triangleWeightsAt(const TrianglePlane& plane, const TriangleRowTerms& row, int32_t x) {
    const float dx = (float(x) + 0.5f) - plane.x2;
    TriangleWeights w;
    w.l0 = (plane.dy12 * dx + row.b0) * plane.inverse;
    w.l1 = (dx * plane.dy20 + row.b1) * plane.inverse;
    w.l2 = 1.0f - w.l0 - w.l1;
    return w;
}

inline bool triangleCovers(const TriangleWeights& w) {
    return w.l0 >= kTriangleCoverageBias && w.l1 >= kTriangleCoverageBias && w.l2 >= kTriangleCoverageBias;
}

// A vertex attribute at the weights: l2 a2 + (l0 a0 + l1 a1), in float.
inline float triangleMix(const TriangleWeights& w, float a0, float a1, float a2) {
    return w.l2 * a2 + (w.l0 * a0 + w.l1 * a1);
}

// The depth at the weights in double: truncated after adding 0.5, saturated
// to 32 bits (a depth below 0 gives 0).
inline uint32_t triangleDepth(const TriangleWeights& w, double z0, double z1, double z2) {
    return truncSaturate<uint32_t>(double(w.l1) * (z1 - z2) + (double(w.l0) * (z0 - z2) + z2) + 0.5);
}

// The vertex attributes as floats, formed once per triangle: colour R G B A,
// the texture lanes ((S, T, Q) without FST, (U, V, 0) with it) and fog.
struct TriangleVertexLanes {
    float colour[3][4] = {};
    float tex[3][3] = {};
    float fog[3] = {};
};

inline TriangleVertexLanes triangleVertexLanes(const GSVertex* v, uint8_t fst) {
    TriangleVertexLanes lanes;
    for (int i = 0; i < 3; ++i) {
        lanes.colour[i][0] = float(v[i].r);
        lanes.colour[i][1] = float(v[i].g);
        lanes.colour[i][2] = float(v[i].b);
        lanes.colour[i][3] = float(v[i].a);
        if (fst) {
            lanes.tex[i][0] = float(v[i].u);
            lanes.tex[i][1] = float(v[i].v);
            lanes.tex[i][2] = 0.0f;
        } else {
            lanes.tex[i][0] = v[i].s;
            lanes.tex[i][1] = v[i].t;
            lanes.tex[i][2] = v[i].q;
        }
        lanes.fog[i] = float(v[i].fog);
    }
    return lanes;
}

// The Gouraud colour at the weights, each channel truncated and clamped to
// 0-255, R in bits 0-7.
inline uint32_t triangleGouraud(const TriangleWeights& w, const TriangleVertexLanes& lanes) {
    uint32_t word = 0;
    for (uint32_t lane = 0; lane < 4; ++lane) {
        const uint8_t channel =
            truncToChannel(triangleMix(w, lanes.colour[0][lane], lanes.colour[1][lane], lanes.colour[2][lane]));
        word |= uint32_t(channel) << (8 * lane);
    }
    return word;
}

// The fog value at the weights, truncated and clamped to 0-255.
inline uint8_t triangleFog(const TriangleWeights& w, const TriangleVertexLanes& lanes) {
    return truncToChannel(triangleMix(w, lanes.fog[0], lanes.fog[1], lanes.fog[2]));
}

// Everything the texel sample reads of the primitive's texture state.
struct TriangleTexture {
    uint8_t fst = 0;
    uint8_t bilinear = 0;
    uint8_t wms = 0, wmt = 0;
    int32_t width = 1, height = 1;
    int32_t minu = 0, maxu = 0, minv = 0, maxv = 0;
};

// The texture state from the primitive's flags, its size and CLAMP.
inline TriangleTexture triangleTexture(uint8_t fst, uint8_t bilinear, int32_t width, int32_t height, uint64_t clamp) {
    const GSClampFields fields = gsClampFields(clamp);
    TriangleTexture texture;
    texture.fst = fst;
    texture.bilinear = bilinear;
    texture.wms = fields.wms;
    texture.wmt = fields.wmt;
    texture.width = width;
    texture.height = height;
    texture.minu = fields.minu;
    texture.maxu = fields.maxu;
    texture.minv = fields.minv;
    texture.maxv = fields.maxv;
    return texture;
}

// The texture lanes at the weights: (S, T, Q) without FST, (U, V, 0) with it.
struct TriangleTexLanes {
    float s = 0, t = 0, q = 0;
};

inline TriangleTexLanes triangleTexLanes(const TriangleWeights& w, const TriangleVertexLanes& lanes) {
    return {triangleMix(w, lanes.tex[0][0], lanes.tex[1][0], lanes.tex[2][0]),
            triangleMix(w, lanes.tex[0][1], lanes.tex[1][1], lanes.tex[2][1]),
            triangleMix(w, lanes.tex[0][2], lanes.tex[1][2], lanes.tex[2][2])};
}

// The texel colour at texel-space (u, v), texel i's centre at i + 0.5: the
// nearest texel by truncation, or the four of the bilinear blend with 8-bit
// weights (one read when both weights are 0), each axis wrapped by its mode.
// fetch(u, v) reads one texel at wrapped coordinates.
template <typename Fetch>
inline uint32_t sampleTriangleTexelSpace(const TriangleTexture& texture, float u, float v, Fetch&& fetch) {
    auto wrapU = [&](int64_t i) {
        return uint32_t(wrapTexCoord(i, texture.wms, texture.width, texture.minu, texture.maxu));
    };
    auto wrapV = [&](int64_t i) {
        return uint32_t(wrapTexCoord(i, texture.wmt, texture.height, texture.minv, texture.maxv));
    };
    if (!texture.bilinear) return fetch(wrapU(truncOrMin(u)), wrapV(truncOrMin(v)));
    const TriangleAxis au = triangleBilinearAxis(u);
    const TriangleAxis av = triangleBilinearAxis(v);
    const uint32_t u0 = wrapU(au.first), v0 = wrapV(av.first);
    const uint32_t t00 = fetch(u0, v0);
    if (!au.weighted && !av.weighted) return t00;
    const uint32_t u1 = wrapU(int64_t(au.first) + 1), v1 = wrapV(int64_t(av.first) + 1);
    const uint32_t t10 = fetch(u1, v0);
    const uint32_t t01 = fetch(u0, v1);
    const uint32_t t11 = fetch(u1, v1);
    return blendBilinear(t00, t10, t01, t11, au.weight, av.weight);
}

// The texel colour of a pixel from its texture lanes: texel-space
// coordinates by the triangle rules (UV wrapped to 16 bits in 1/16 texel, or
// S and T over Q scaled by the size), then the sample above.
template <typename Fetch>
inline uint32_t sampleTriangleTexel(const TriangleTexture& texture, const TriangleTexLanes& lanes, Fetch&& fetch) {
    const TriangleTexCoords c = triangleTexCoords(texture.fst, lanes.s, lanes.t, lanes.q, texture.width,
                                                  texture.height);
    return sampleTriangleTexelSpace(texture, c.u, c.v, fetch);
}

}  // namespace gs_detail
