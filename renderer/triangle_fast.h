#pragma once
// The textured triangle drawer's fast variants and its comparison path, the
// loops that plug into the drawer's path table (gs_triangle_drawer_loops.h)
// beside the general loop. Each is instantiated for every texture format in
// gs_triangle_fast*.cpp and gs_triangle_compare.cpp.
//
// Fast variant n = 4 (1 - ZMSK) + 2 ATE + ABE runs for a PSMCT32 frame without
// DATE, fog or FBMSK whose depth buffer is PSMZ24 or never written. It walks
// and tests depth as the general loop does, then finishes the pixel inline
// (gs_fast_fragment.h): alpha-test failures go to writeFragment with fog 0,
// passing pixels are blended, stored with FBA and, for n >= 4, their PSMZ24
// depth stored after the frame word. The frame, the depth buffer and the pixel
// count equal the general loop's.
//
// Where the host has AVX2, a call that fits the wide loops
// (triangle_wide_loop.h) is drawn by them, eight columns at a time, with the
// same results.
//
// The comparison path hands every covered pixel, with no depth test of its
// own, to shadePixel with its depth, textured colour and fog.

#include <cstdint>

#include "renderer/triangle_drawer.h"

namespace gs_detail {

template <uint32_t kPsm, uint32_t kVariant>
void drawTriangleFast(TriangleCall<kPsm>& call);

template <uint32_t kPsm>
void drawTriangleComparison(TriangleCall<kPsm>& call);

}  // namespace gs_detail
