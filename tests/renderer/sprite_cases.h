#pragma once
// Seeded textured sprites for the sprite drawer tests: every texture format
// (the eight with a drawer of their own and the generic ones), nearest and
// bilinear, UV and STQ, the texture functions, wrap modes, depth tests and
// the pixel-pipeline states of the plain and full paths, drawn into a 128 x 64
// frame at page 0 with its depth buffer at page 64. Texels come from whatever
// the seeded VRAM holds.

#include <cstdint>
#include <random>

#include "renderer/memory_layout.h"
#include "renderer/types.h"

namespace sprite_cases {

inline constexpr int kFrameWidth = 128;
inline constexpr int kFrameHeight = 64;
inline constexpr uint32_t kFramePage = 0;
inline constexpr uint32_t kDepthPage = 64;

inline constexpr uint8_t kOwnFormats[] = {kPSMCT32, kPSMCT24, kPSMCT16, kPSMT8, kPSMT4, kPSMT8H, kPSMT4HL, kPSMT4HH};
// The formats the generic drawer reads, and three that name no format.
inline constexpr uint8_t kGenericFormats[] = {kPSMCT16S, kPSMZ32, kPSMZ24, kPSMZ16, kPSMZ16S, 3, 45, 63};

// ALPHA selectors (A, B, C, D) and FIX: the edges of the blend, then random.
struct BlendCase {
    uint8_t a, b, c, d, fix;
};
inline constexpr BlendCase kBlendEdges[] = {
    {0, 1, 0, 1, 0},    // Cs over Cd by As
    {2, 0, 2, 1, 129},  // a negative product rounds down, factor above 128
    {0, 2, 2, 2, 255},  // factor 255/128, clamped
    {0, 2, 2, 1, 128},  // Cs + Cd, clamped
    {1, 1, 2, 0, 77},   // A = B gives D
    {2, 0, 2, 0, 1},    // rounding toward minus infinity
    {0, 1, 1, 1, 0},    // factor Ad
    {3, 3, 3, 3, 200},  // value 3 acts as 2
};
inline constexpr uint32_t kFrameMasks[] = {0, 0, 0, 0xFF000000u, 0x00070707u, 0x80000000u, 0xFFFFFFFFu, 0x00FF00F0u};

// What the state of a case is drawn with: plain asks for a state that takes
// one of the four plain paths (ZMSK 1, no alpha tests, no fog, a PSMCT32,
// PSMCT24 or PSMCT16 frame); full for any other.
struct CaseMaker {
    std::mt19937 random;
    explicit CaseMaker(uint32_t seed) : random(seed) {}
    uint32_t next(uint32_t n) { return uint32_t(random() % n); }
    float unit() { return float(next(1 << 20)) / float(1 << 20); }

    GSPrimitive make(uint8_t texturePsm, bool plain, bool bilinear, bool fst) {
        GSPrimitive p;
        p.prim.type = 6;
        p.vertexCount = 2;
        p.prim.tme = 1;
        p.prim.fst = fst;
        p.linearFilter = bilinear;
        GSContextRegisters& c = p.context;
        c.fbp = kFramePage;
        c.fbw = kFrameWidth / 64;
        c.zbp = kDepthPage;
        c.scax1 = kFrameWidth - 1;
        c.scay1 = kFrameHeight - 1;
        if (next(4) == 0) {  // a scissor that clips
            c.scax0 = uint16_t(next(40));
            c.scay0 = uint16_t(next(20));
            c.scax1 = uint16_t(c.scax0 + next(80));
            c.scay1 = uint16_t(c.scay0 + next(40));
        }
        static const uint8_t kDepths[] = {kPSMZ24, kPSMZ24, kPSMZ32, kPSMZ16, kPSMZ16S, 0x33};
        c.zPsm = kDepths[next(6)];
        const uint64_t ztst = next(8) == 0 ? 0 : 1 + next(3), zte = next(2);  // NEVER now and then
        if (plain) {
            static const uint8_t kPlainFrames[] = {kPSMCT32, kPSMCT24, kPSMCT16};
            c.framePsm = kPlainFrames[next(3)];
            c.zmsk = 1;
            c.test = zte << 16 | ztst << 17 | uint64_t(next(4)) << 12;  // AFAIL without ATE
        } else {
            static const uint8_t kFrames[] = {kPSMCT32, kPSMCT32, kPSMCT24, kPSMCT16, kPSMCT16S};
            c.framePsm = kFrames[next(5)];
            c.zmsk = uint8_t(next(2));
            const uint64_t ate = next(2), atst = next(8), aref = next(256), afail = next(4);
            const uint64_t date = next(3) == 0, datm = next(2);
            c.test = ate | atst << 1 | aref << 4 | afail << 12 | date << 14 | datm << 15 | zte << 16 | ztst << 17;
            p.prim.fge = next(3) == 0;
        }
        c.fbmsk = next(2) ? kFrameMasks[next(8)] : uint32_t(random());
        c.fba = next(4) == 0;
        p.prim.abe = uint8_t(next(2));
        p.pabe = next(4) == 0;
        const BlendCase blend =
            next(2) ? kBlendEdges[next(8)]
                    : BlendCase{uint8_t(next(4)), uint8_t(next(4)), uint8_t(next(4)), uint8_t(next(4)), uint8_t(next(256))};
        c.alpha = uint64_t(blend.a) | uint64_t(blend.b) << 2 | uint64_t(blend.c) << 4 | uint64_t(blend.d) << 6 |
                  uint64_t(blend.fix) << 32;
        p.fogR = uint8_t(random());
        p.fogG = uint8_t(random());
        p.fogB = uint8_t(random());

        GSTex0Fields& t = c.tex0;
        t.psm = texturePsm;
        t.tbp0 = next(3) == 0 ? 16383 - next(64) : next(16384);  // some near the top: past page 511 is page 0
        t.tbw = uint8_t(next(5));
        t.tfx = uint8_t(next(4));
        t.tcc = uint8_t(next(2));
        t.cpsm = next(8) == 0 ? uint8_t(5) : uint8_t(next(2) ? 0 : next(2) ? 1 : next(2) ? 2 : 10);
        t.csm = uint8_t(next(2));
        t.csa = uint8_t(next(32));
        p.texa = GSTexA{uint8_t(random()), uint8_t(next(2)), uint8_t(random())};
        const uint32_t tw = next(12), th = next(12);  // 11 counts as 10
        p.textureWidth = uint16_t(1u << (tw > 10 ? 10 : tw));
        p.textureHeight = uint16_t(1u << (th > 10 ? 10 : th));
        const uint64_t wms = next(4), wmt = next(4);
        const uint64_t minu = next(1024), maxu = next(1024), minv = next(1024), maxv = next(1024);
        c.clamp = wms | wmt << 2 | minu << 4 | maxu << 14 | minv << 24 | maxv << 34;

        // Small sprites anywhere over the frame, vertices in either order.
        c.ofx = uint16_t(next(3) * 16);
        c.ofy = uint16_t(next(3) * 16);
        const float x0 = float(int(next(kFrameWidth + 8)) - 4), y0 = float(int(next(kFrameHeight + 8)) - 4);
        const float x1 = x0 + float(int(next(33)) - 16), y1 = y0 + float(int(next(25)) - 12);
        GSVertex& a = p.vertices[0];
        GSVertex& b = p.vertices[1];
        a.x = x0 + float(c.ofx >> 4) + float(next(16)) / 16.0f;
        a.y = y0 + float(c.ofy >> 4) + float(next(16)) / 16.0f;
        b.x = x1 + float(c.ofx >> 4) + float(next(16)) / 16.0f;
        b.y = y1 + float(c.ofy >> 4) + float(next(16)) / 16.0f;
        const uint32_t colour = next(3) == 0 ? 0x80808080u : uint32_t(random());
        b.r = uint8_t(colour);
        b.g = uint8_t(colour >> 8);
        b.b = uint8_t(colour >> 16);
        b.a = uint8_t(colour >> 24);
        a.r = uint8_t(random());  // vertex 0's colour, depth and fog are not drawn
        a.z = double(random());
        a.fog = uint8_t(random());
        static const double kDepthValues[] = {0x100, 0x200, 0x300, 0x1000200};  // as stored, or above 24 bits
        if (next(2)) {
            b.z = kDepthValues[next(4)];
        } else {
            b.z = c.zPsm == kPSMZ16 || c.zPsm == kPSMZ16S ? double(next(0x12000)) : double(uint32_t(random()));
        }
        b.fog = uint8_t(random());
        for (GSVertex* v : {&a, &b}) {
            const uint32_t span = uint32_t(p.textureWidth > p.textureHeight ? p.textureWidth : p.textureHeight);
            v->u = uint16_t(next(span * 2 * 16 + 64) & 0x3FFF);
            v->v = uint16_t(next(span * 2 * 16 + 64) & 0x3FFF);
            v->s = unit() * 2.0f - 0.5f;
            v->t = unit() * 2.0f - 0.5f;
            static const float kQs[] = {1.0f, 1.0f, 0.5f, 2.0f, 0.0f, 1e-9f, 2e-8f, -1.0f};
            v->q = kQs[next(8)];
            v->s *= v->q == 0.0f || v->q == 1e-9f ? 1.0f : v->q;
            v->t *= v->q == 0.0f || v->q == 1e-9f ? 1.0f : v->q;
        }
        return p;
    }
};

}  // namespace sprite_cases
