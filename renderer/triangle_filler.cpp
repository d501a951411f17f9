// The untextured triangle filler: the row walk over the span the triangle can
// cover, and three ways to finish a covered pixel. The plain path hands every
// pixel to shadePixel (the compare mode's yardstick). Eight fast loops, chosen
// by (ZMSK, ATE, ABE), test depth, blend and write a PSMCT32 frame and a
// PSMZ24 (or masked) depth buffer directly. The generic path tests depth and
// hands the rest to writeFragment. All three give the same pixels.

#include "renderer/cpu_backend.h"
#include "renderer/fast_fragment.h"
#include "renderer/triangle_walk.h"

namespace {

using gs_detail::bandDepth;
using gs_detail::fastDepthPasses;
using gs_detail::walkTriangle;
using Shading = gs_detail::BandShading;

template <bool kZmsk, bool kAte, bool kAbe>
void fastLoop(GSDrawState& state, const GSSpanState& span, const GSTriangleSetup& setup, const Shading& shading) {
    const gs_detail::FastFragment fragment(span);
    GSRowState row;
    walkTriangle(
        state, setup, [&](int32_t y) { GSCpuBackend::initRowState(row, span, y); },
        [&](int32_t x, float l0, float l1, float) {
            const uint32_t z = bandDepth(l0, l1, setup.vertices);
            if (!fastDepthPasses(span, row, x, z)) return;
            gs_detail::finishFastFragment<!kZmsk, kAte, kAbe>(fragment, span, row, x, z, shading.colour(l0, l1));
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
        if (!fastDepthPasses(span, row, x, z)) return;
        writeFragment(span, row, x, z, shading.colour(l0, l1), shading.fog(l0, l1));
    });
}
