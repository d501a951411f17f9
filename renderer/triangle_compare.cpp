// The textured triangle drawer's comparison path: the walk of the general
// loop, with every covered pixel sampled, textured and handed to shadePixel,
// which makes every test (fog, alpha, destination alpha, depth) and every
// write. Only the compare mode's draw state takes it.

#include "renderer/triangle_fast.h"

namespace gs_detail {

template <uint32_t kPsm>
void drawTriangleComparison(TriangleCall<kPsm>& call) {
    GSRowState row;
    walkTriangleSpans(
        call, [&](int32_t y) { GSCpuBackend::initRowState(row, call.span, y); },
        [&](int32_t x, const TriangleWeights& w) {
            GSCpuBackend::shadePixel(call.span, row, x, call.depthAt(w), call.texturedColourAt(w), call.fogAt(w));
        });
}

}  // namespace gs_detail

#define VEK_TRIANGLE_COMPARISON(psm) template void gs_detail::drawTriangleComparison<psm>(gs_detail::TriangleCall<psm>&);
VEK_TRIANGLE_COMPARISON(kPSMCT32)
VEK_TRIANGLE_COMPARISON(kPSMCT24)
VEK_TRIANGLE_COMPARISON(kPSMCT16)
VEK_TRIANGLE_COMPARISON(kPSMT8)
VEK_TRIANGLE_COMPARISON(kPSMT4)
VEK_TRIANGLE_COMPARISON(kPSMT8H)
VEK_TRIANGLE_COMPARISON(kPSMT4HL)
VEK_TRIANGLE_COMPARISON(kPSMT4HH)
VEK_TRIANGLE_COMPARISON(GSCpuBackend::kGenericTexture)
#undef VEK_TRIANGLE_COMPARISON
