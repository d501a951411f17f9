#pragma once
// The loops of the textured triangle drawer and the choice among them, made
// once per call:
//   - the comparison path when the state is the compare mode's (verification);
//   - fast variant n (0-7) for a PSMCT32 frame without DATE, fog or FBMSK
//     whose depth buffer is PSMZ24 or not written, n = 4 (1 - ZMSK) + 2 ATE
//     + ABE;
//   - the general loop otherwise, and whenever generalPathOnly is set.
//
// kTriangleLoops below holds one loop per path number: the fast variants and
// the comparison path are in gs_triangle_fast.h, each a function template over
// the texture format taking TriangleCall<kPsm>&.

#include <cstdint>

#include "renderer/band_state.h"
#include "renderer/triangle_drawer.h"
#include "renderer/triangle_fast.h"

namespace gs_detail {

// Path numbers: 0-7 the fast variants, then the general loop and the
// comparison path.
inline constexpr uint32_t kTriangleGeneralPath = 8;
inline constexpr uint32_t kTriangleComparisonPath = 9;

inline uint32_t chooseTrianglePath(const GSDrawState& state) {
    if (state.verification & 1) return kTriangleComparisonPath;
    if (state.generalPathOnly & 1) return kTriangleGeneralPath;
    const bool eligible = (state.frameIsCT32 & 1) && !(state.date & 1) && !(state.fge & 1) && state.frameMask == 0;
    if (!eligible || !((state.zIsZ24 & 1) || (state.zmsk & 1))) return kTriangleGeneralPath;
    return 4u * (1u - (state.zmsk & 1u)) + 2u * (state.ate & 1u) + (state.abe & 1u);
}

template <uint32_t kPsm>
using TriangleLoop = void (*)(TriangleCall<kPsm>&);

template <uint32_t kPsm>
inline constexpr TriangleLoop<kPsm> kTriangleLoops[10] = {
    drawTriangleFast<kPsm, 0>,  // 0: ZMSK 1, ATE 0, ABE 0
    drawTriangleFast<kPsm, 1>,  // 1: ZMSK 1, ATE 0, ABE 1
    drawTriangleFast<kPsm, 2>,  // 2: ZMSK 1, ATE 1, ABE 0
    drawTriangleFast<kPsm, 3>,  // 3: ZMSK 1, ATE 1, ABE 1
    drawTriangleFast<kPsm, 4>,  // 4: ZMSK 0 (PSMZ24), ATE 0, ABE 0
    drawTriangleFast<kPsm, 5>,  // 5: ZMSK 0 (PSMZ24), ATE 0, ABE 1
    drawTriangleFast<kPsm, 6>,  // 6: ZMSK 0 (PSMZ24), ATE 1, ABE 0
    drawTriangleFast<kPsm, 7>,  // 7: ZMSK 0 (PSMZ24), ATE 1, ABE 1
    drawTriangleGeneral<kPsm>,  // kTriangleGeneralPath
    drawTriangleComparison<kPsm>,  // kTriangleComparisonPath
};

}  // namespace gs_detail
