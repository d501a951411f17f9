// The textured triangle drawer's entry: one instance per texture format with
// a drawer of its own and the generic instance, each running the loop that
// chooseTrianglePath picks for the call.

#include "renderer/triangle_drawer_loops.h"

template <uint32_t kPsm>
void GSCpuBackend::drawTexturedTriangle(GSDrawState& state, const GSTexelSampler& sampler,
                                        const GSTriangleSetup& setup, const GSPrimitive&, uint8_t iip, uint8_t fst) {
    if (setup.lastRow < setup.firstRow) return;
    gs_detail::TriangleCall<kPsm> call(state, sampler, setup, iip, fst);
    gs_detail::kTriangleLoops<kPsm>[gs_detail::chooseTrianglePath(state)](call);
}

#define VEK_TEXTURED_TRIANGLE_DRAWER(psm)                                                                            \
    template void GSCpuBackend::drawTexturedTriangle<psm>(GSDrawState&, const GSTexelSampler&,                       \
                                                          const GSTriangleSetup&, const GSPrimitive&, uint8_t, uint8_t);
VEK_TEXTURED_TRIANGLE_DRAWER(kPSMCT32)
VEK_TEXTURED_TRIANGLE_DRAWER(kPSMCT24)
VEK_TEXTURED_TRIANGLE_DRAWER(kPSMCT16)
VEK_TEXTURED_TRIANGLE_DRAWER(kPSMT8)
VEK_TEXTURED_TRIANGLE_DRAWER(kPSMT4)
VEK_TEXTURED_TRIANGLE_DRAWER(kPSMT8H)
VEK_TEXTURED_TRIANGLE_DRAWER(kPSMT4HL)
VEK_TEXTURED_TRIANGLE_DRAWER(kPSMT4HH)
VEK_TEXTURED_TRIANGLE_DRAWER(GSCpuBackend::kGenericTexture)
#undef VEK_TEXTURED_TRIANGLE_DRAWER
