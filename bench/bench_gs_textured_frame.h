#pragma once
// The recorded frame of the textured-triangle benchmarks: 400 seeded triangles
// whose centres lie anywhere in one 640 x 448 PSMCT32 frame, vertices up to
// +-160 pixels from the centre, a 256 x 256 texture repeated twice across the
// triangle's coordinates (REPEAT), modulated by a Gouraud vertex colour of
// alpha 160, alpha-blended (Cs As + Cd (1 - As)) and depth-tested GEQUAL with
// the depth written. The texture format, the filter and the register switches
// that choose a drawer path are parameters; the area the triangles cover (by
// the coverage rule at pixel centres) is counted once per frame.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_gs_triangle_coverage.h"
#include "renderer/memory_layout.h"
#include "renderer/types.h"

namespace bench_gs_textured {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 448;
inline constexpr int kTriangles = 400;
inline constexpr uint32_t kDepthPage = 256;     // 140 pages of PSMZ24 / PSMZ32 depth
inline constexpr uint32_t kTexturePage = 400;   // up to 32 pages of texture
inline constexpr uint32_t kClutPage = 480;      // one page holding the CLUT
inline constexpr uint32_t kTextureSize = 256;

// What decides the drawer path: the depth format, ZBUF.ZMSK, TEST.ATE, PRIM.ABE.
struct PathSwitches {
    uint8_t depthPsm = kPSMZ24;
    bool depthMask = false;
    bool alphaTest = false;
    bool blend = true;
};

// The fast variant n: 4 x (1 - ZMSK) + 2 x ATE + ABE on a PSMZ24 depth buffer.
inline PathSwitches fastVariant(int n) { return {kPSMZ24, (n & 4) == 0, (n & 2) != 0, (n & 1) != 0}; }
// The general path of the frame's state: the depth written into PSMZ32, which
// no fast variant writes.
inline PathSwitches generalPath() { return {kPSMZ32, false, false, true}; }

struct Frame {
    std::vector<GSPrimitive> triangles;
    uint64_t coveredPixels = 0;
};

// Pixel centres covered by the triangle, within the frame.
inline uint64_t coveredArea(const GSVertex* v) { return bench_gs::triangleCoverage(v, kWidth, kHeight).pixels; }

// A triangle with the frame's fixed registers: Gouraud, textured and blended
// over a PSMCT32 frame and a PSMZ24 depth buffer, the 256 x 256 PSMCT32
// texture bilinear and modulated, blended (Cs - Cd) As + Cd. The depth test
// and the CLUT registers are the caller's.
inline GSPrimitive texturedTrianglePrimitive() {
    GSPrimitive p;
    p.prim.type = 3;
    p.vertexCount = 3;
    p.prim.iip = 1;
    p.prim.tme = 1;
    p.prim.abe = 1;
    p.context.fbw = kWidth / 64;
    p.context.framePsm = kPSMCT32;
    p.context.zbp = kDepthPage;
    p.context.zPsm = kPSMZ24;
    p.context.scax1 = kWidth - 1;
    p.context.scay1 = kHeight - 1;
    p.context.alpha = 0 | 1 << 2 | 0 << 4 | uint64_t(1) << 6;  // (Cs - Cd) As + Cd
    p.context.tex0.tbp0 = kTexturePage * 32;
    p.context.tex0.tbw = kTextureSize / 64;
    p.context.tex0.psm = kPSMCT32;
    p.context.tex0.tw = 8;
    p.context.tex0.th = 8;
    p.context.tex0.tcc = 1;
    p.context.tex0.tfx = 0;  // MODULATE
    p.texa = GSTexA{0x80, 0, 0x80};
    p.textureWidth = uint16_t(kTextureSize);
    p.textureHeight = uint16_t(kTextureSize);
    p.linearFilter = 1;
    return p;
}

// The seeded geometry, the same for every format, filter and path.
inline const Frame& baseFrame() {
    static const Frame frame = [] {
        bench_gs::TriangleScatter scatter(4242);
        Frame f;
        while (f.triangles.size() < size_t(kTriangles)) {
            GSPrimitive p = texturedTrianglePrimitive();
            p.context.test = uint64_t(2) << 17;  // GEQUAL
            p.context.tex0.cbp = kClutPage * 32;
            p.context.tex0.cpsm = kPSMCT32;
            p.context.tex0.cld = 1;
            const float cx = scatter.uniform(0, kWidth), cy = scatter.uniform(0, kHeight);
            for (GSVertex& v : p.vertices) {
                scatter.placeVertex(v, cx, cy);
                v.a = 160;
                v.s = scatter.uniform(0.0f, 2.0f);  // the texture repeats twice across the coordinates
                v.t = scatter.uniform(0.0f, 2.0f);
                v.q = 1.0f;
            }
            const uint64_t covered = coveredArea(p.vertices);
            if (covered == 0) continue;
            f.coveredPixels += covered;
            f.triangles.push_back(p);
        }
        return f;
    }();
    return frame;
}

// The frame with the given texture format, filter and path switches.
inline Frame frameWith(uint32_t texturePsm, bool bilinear, const PathSwitches& path) {
    Frame frame = baseFrame();
    for (GSPrimitive& p : frame.triangles) {
        p.context.tex0.psm = uint8_t(texturePsm);
        p.linearFilter = bilinear;
        p.context.zPsm = path.depthPsm;
        p.context.zmsk = path.depthMask;
        p.prim.abe = path.blend;
        // ATE with GEQUAL 0x40 and FB_ONLY: every vertex alpha passes, a few texels fail.
        if (path.alphaTest) p.context.test |= 1 | 5 << 1 | 0x40 << 4 | 1 << 12;
    }
    return frame;
}

// Seeded bytes for the texture and its CLUT: every texel and CLUT entry of
// every format reads some of them.
inline void fillTexturePages(std::vector<uint8_t>& vram) {
    std::mt19937 random(77);
    for (uint32_t a = kTexturePage * kGSPageBytes; a < (kClutPage + 1) * kGSPageBytes; a += 4) {
        const uint32_t word = uint32_t(random());
        std::memcpy(vram.data() + a, &word, 4);
    }
}

// The frame's depth buffer (and frame) cleared, as a game does each frame.
inline void clearFrameAndDepth(std::vector<uint8_t>& vram) {
    const size_t pages = size_t(kWidth / 64) * size_t(kHeight / 32);
    std::memset(vram.data(), 0, pages * kGSPageBytes);
    std::memset(vram.data() + size_t(kDepthPage) * kGSPageBytes, 0, pages * kGSPageBytes);
}

}  // namespace bench_gs_textured
