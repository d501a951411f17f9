#pragma once
// The recorded frame of the band-rasterizer benchmarks: 200 seeded untextured
// triangles over one 640 x 448 PSMCT32 frame (centres anywhere in the frame,
// extents up to +-160 pixels), Gouraud-shaded, alpha-blended
// (Cs As + Cd (1 - As)) and depth-tested (GEQUAL, PSMZ24), or in flat colour
// without blending; with the area they cover by the coverage rule.

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_gs_triangle_coverage.h"
#include "renderer/types.h"
#include "renderer/memory_layout.h"

namespace bench_gs_frame {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 448;
inline constexpr int kTriangles = 200;

struct Frame {
    std::vector<GSPrimitive> triangles;
    uint64_t coveredPixels = 0;
};

inline Frame makeFrame(bool shaded) {
    bench_gs::TriangleScatter scatter(1219);
    Frame frame;
    for (int n = 0; n < kTriangles; ++n) {
        GSPrimitive p;
        p.prim.type = 3;
        p.vertexCount = 3;
        p.prim.iip = shaded;
        p.prim.abe = shaded;
        p.context.fbw = kWidth / 64;
        p.context.framePsm = kPSMCT32;
        p.context.zbp = 256;
        p.context.zPsm = kPSMZ24;
        p.context.scax1 = kWidth - 1;
        p.context.scay1 = kHeight - 1;
        p.context.test = uint64_t(2) << 17;                        // GEQUAL
        p.context.alpha = 0 | 1 << 2 | 0 << 4 | uint64_t(1) << 6;  // (Cs - Cd) As + Cd
        const float cx = scatter.uniform(0, kWidth), cy = scatter.uniform(0, kHeight);
        for (GSVertex& v : p.vertices) {
            scatter.placeVertex(v, cx, cy);
            v.a = uint8_t(scatter.next() % 0x81);
        }
        // The covered area, clipped to the frame, by the coverage rule at pixel centres.
        const bench_gs::TriangleCoverage coverage = bench_gs::triangleCoverage(p.vertices, kWidth, kHeight);
        if (coverage.degenerate) continue;
        frame.coveredPixels += coverage.pixels;
        frame.triangles.push_back(p);
    }
    return frame;
}

inline const Frame& frameOf(bool shaded) {
    static const Frame shadedFrame = makeFrame(true);
    static const Frame flatFrame = makeFrame(false);
    return shaded ? shadedFrame : flatFrame;
}

}  // namespace bench_gs_frame
