// The untextured triangle filler: the row walk over the span the triangle can
// cover, and three ways to finish a covered pixel. The plain path hands every
// pixel to shadePixel (the compare mode's yardstick). Eight fast loops, chosen
// by (ZMSK, ATE, ABE), test depth, blend and write a PSMCT32 frame and a
// PSMZ24 (or masked) depth buffer directly. The generic path tests depth and
// hands the rest to writeFragment. All three give the same pixels.

#include <cstring>

#include "gs/gs_colour_word.h"
#include "gs/gs_cpu_backend.h"
#include "gs/gs_pixel_ops.h"
#include "gs/gs_triangle_walk.h"

namespace {

using gs_detail::bandDepth;
using gs_detail::bandMix;
using gs_detail::walkTriangle;

inline uint32_t load32(const uint8_t* memory, uint32_t address) {
    uint32_t value;
    std::memcpy(&value, memory + address, 4);
    return value;
}
inline void store32(uint8_t* memory, uint32_t address, uint32_t value) { std::memcpy(memory + address, &value, 4); }

using Shading = gs_detail::BandShading;

// The depth test of the fast and generic loops; the address of a PSMZ24 depth
// pixel is left in zAddress for the write.
inline bool depthPasses(const GSSpanState& span, const GSRowState& row, int32_t x, uint32_t z, uint32_t& zAddress) {
    const uint32_t ux = uint32_t(x);
    zAddress = (((row.zPage + (ux >> 6)) << 13) + 4u * row.z32Row[ux & 63]) & 0x3FFFFCu;
    if (span.ztst == 0) return false;
    if (span.ztst == 1) return true;
    const uint32_t stored = span.zIsZ24 ? load32(span.localMemory, zAddress) & 0xFFFFFFu
                                        : span.zReader(span.localMemory, span.zBase, span.frameWidth, ux, uint32_t(row.y));
    return gsDepthTestPasses(span.ztst, z, stored);
}

template <bool kZmsk, bool kAte, bool kAbe>
void fastLoop(GSDrawState& state, const GSSpanState& span, const GSTriangleSetup& setup, const Shading& shading) {
    const GSBlendFields sel{span.blendA, span.blendB, span.blendC, span.blendD, span.blendFix};
    const uint32_t atst = uint32_t(span.test >> 1) & 7, aref = uint32_t(span.test >> 4) & 0xFF;
    const uint32_t fba = span.fba ? 0x80000000u : 0u;
    uint8_t* memory = span.localMemory;
    GSRowState row;
    walkTriangle(
        state, setup, [&](int32_t y) { GSCpuBackend::initRowState(row, span, y); },
        [&](int32_t x, float l0, float l1, float) {
            const uint32_t z = bandDepth(l0, l1, setup.vertices);
            uint32_t zAddress;
            if (!depthPasses(span, row, x, z, zAddress)) return;
            const uint32_t colour = shading.colour(l0, l1);
            if constexpr (kAte) {
                if (!gsAlphaTestPasses(atst, gsAlpha(colour), aref)) {
                    GSCpuBackend::writeFragment(span, row, x, z, colour, 0);
                    return;
                }
            }
            const uint32_t ux = uint32_t(x);
            const uint32_t frameAddress = (((row.framePage32 + (ux >> 6)) << 13) + 4u * row.ct32Row[ux & 63]) & 0x3FFFFCu;
            uint32_t out = colour;
            if constexpr (kAbe) {
                if (gsAlpha(colour) >= 0x80 || span.pabe == 0) {
                    const uint32_t destination = load32(memory, frameAddress);
                    const uint32_t c = sel.c == 0 ? gsAlpha(colour) : sel.c == 1 ? gsAlpha(destination) : sel.fix;
                    out = c > 128 ? gsBlend(sel, colour, destination) : gsBlendLanes(sel, colour, destination);
                }
            }
            store32(memory, frameAddress, out | fba);
            if constexpr (!kZmsk) store32(memory, zAddress, (load32(memory, zAddress) & 0xFF000000u) | (z & 0xFFFFFFu));
        });
}

using FastLoop = void (*)(GSDrawState&, const GSSpanState&, const GSTriangleSetup&, const Shading&);

// Indexed by ZMSK << 2 | ATE << 1 | ABE.
constexpr FastLoop kFastLoops[8] = {
    fastLoop<false, false, false>, fastLoop<false, false, true>, fastLoop<false, true, false>,
    fastLoop<false, true, true>,   fastLoop<true, false, false>, fastLoop<true, false, true>,
    fastLoop<true, true, false>,   fastLoop<true, true, true>,
};

}  // namespace

void GSCpuBackend::fillUntexturedTriangle(GSDrawState& state, const GSTriangleSetup& setup, uint8_t iip, uint8_t) {
    GSSpanState span;
    initSpanState(span, state);
    const Shading shading{setup.vertices, iip != 0, state.fge != 0};
    GSRowState row;
    auto beginRow = [&](int32_t y) { initRowState(row, span, y); };

    if (state.verification) {
        walkTriangle(state, setup, beginRow, [&](int32_t x, float l0, float l1, float) {
            shadePixel(span, row, x, bandDepth(l0, l1, setup.vertices), shading.colour(l0, l1), shading.fog(l0, l1));
        });
        return;
    }
    const bool fast = state.frameIsCT32 && !state.date && !state.fge && state.frameMask == 0 &&
                      (state.zIsZ24 || state.zmsk);
    if (fast) {
        kFastLoops[(state.zmsk ? 4 : 0) | (state.ate ? 2 : 0) | (state.abe ? 1 : 0)](state, span, setup, shading);
        return;
    }
    walkTriangle(state, setup, beginRow, [&](int32_t x, float l0, float l1, float) {
        const uint32_t z = bandDepth(l0, l1, setup.vertices);
        uint32_t zAddress;
        if (!depthPasses(span, row, x, z, zAddress)) return;
        writeFragment(span, row, x, z, shading.colour(l0, l1), shading.fog(l0, l1));
    });
}
