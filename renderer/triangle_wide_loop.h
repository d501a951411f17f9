#pragma once
// The textured triangle drawer's fast variants eight or sixteen columns at a
// time, in 256-bit lanes on hosts with AVX2 and 512-bit lanes on hosts with
// AVX-512 (triangleWideLaneCount picks them once per process; the code is
// compiled for its instruction set function by function, the rest of the tree
// stays at its baseline). drawTriangleWide takes a call of the PSMCT32
// texture instance when its texture is sampled bilinearly with REPEAT on both
// axes and MODULATE, read straight from the texture memory, its depth is
// PSMZ24 tested GEQUAL or GREATER, and the pages of the frame, the depth
// buffer and the texture are apart: then no store of the call can change a
// texel, a stored depth or another column's frame word, and all the columns
// of a step are read before any is written. Otherwise it returns false and
// the four-column loop draws the call.
//
// Both widths run the loop of triangle_wide_rows.inc, so every lane is the
// four-column loop's arithmetic on the same operands (triangle_wide_lanes.h).
// A bilinear sample whose weights are both 0 blends to its first texel
// exactly, so the one-read shortcut needs no lane of its own.

#include <cstdint>
#include <type_traits>
#include <utility>

#include "renderer/fast_fragment.h"
#include "renderer/triangle_drawer.h"
#include "renderer/triangle_wide_lanes.h"

namespace gs_detail {

// The columns the wide loops take at a time: 16 on a host with AVX-512 (F,
// BW, DQ, VL and BMI2), 8 on one with AVX2, 0 (the four-column loop) on any
// other; VEK_GSSENZAAVX512 keeps them to 8 and VEK_GSSENZAAVX2 to 0.
int triangleWideLaneCount();
int hostTriangleWideLaneCount();
// Sets the count, for the tests that run every width: 0, 8 or 16, no more
// than the host has.
void setTriangleWideLaneCount(int lanes);
// The layout facts the wide loops rely on, checked once against the swizzle
// tables: eight columns of a row from a multiple of 8 share one line (PSMCT32
// and PSMZ32), and PSMCT32 entries of a base at block 0 split into a part of
// u and a part of v.
bool rowLinesHoldEight();
bool ct32EntriesSeparate();

// Whether the wide loop can take the call (see the top of this file).
template <uint32_t kPsm>
inline bool triangleWideFits(const TriangleCall<kPsm>& call) {
    if constexpr (kPsm != kPSMCT32) {
        return false;
    } else {
        const GSSpanState& span = call.span;
        const TriangleTexture& t = call.texture;
        const GSTriangleSetup& setup = call.setup;
        if (!t.bilinear || (t.wms & 3) != 0 || (t.wmt & 3) != 0 || (call.state.tfx & 3) != 0) return false;
        if (call.sampler.pageCache != nullptr || !(span.ztst == 2 || span.ztst == 3) || !span.zIsZ24) return false;
        if (setup.firstRow < 0 || setup.firstColumn < 0) return false;
        const int64_t width = span.frameWidth;
        auto pages = [&](uint32_t base) {
            return std::pair<int64_t, int64_t>(int64_t(base) + width * (setup.firstRow >> 5) + (setup.firstColumn >> 6),
                                               int64_t(base) + width * (setup.lastRow >> 5) + (setup.lastColumn >> 6));
        };
        const auto frame = pages(span.framePage), depth = pages(span.zPage);
        const GSTexelSampler& s = call.sampler;
        const int64_t textureFirst = s.firstPage;
        const int64_t textureLast =
            textureFirst + int64_t(uint32_t(t.height - 1) >> 5) * s.pageStride + (uint32_t(t.width - 1) >> 6) +
            1;  // a base past block 0 reaches into the next page
        auto apart = [](std::pair<int64_t, int64_t> a, std::pair<int64_t, int64_t> b) {
            return a.second < b.first || b.second < a.first;
        };
        return frame.second < 512 && depth.second < 512 && textureLast < 512 && t.width > 0 && t.height > 0 &&
               apart(frame, depth) && apart(frame, {textureFirst, textureLast}) &&
               apart(depth, {textureFirst, textureLast});
    }
}


#define VEK_LANES_NAMESPACE wide8
#define VEK_LANES Lanes8
#define VEK_LANES_TARGET VEK_WIDE
#include "renderer/triangle_wide_rows.inc"
#undef VEK_LANES_NAMESPACE
#undef VEK_LANES
#undef VEK_LANES_TARGET

#define VEK_LANES_NAMESPACE wide16
#define VEK_LANES Lanes16
#define VEK_LANES_TARGET VEK_WIDE512
#include "renderer/triangle_wide_rows.inc"
#undef VEK_LANES_NAMESPACE
#undef VEK_LANES
#undef VEK_LANES_TARGET

#ifdef VEK_WIDE_QUIET
#pragma GCC diagnostic pop
#endif

// Draws the call eight or sixteen columns at a time when the host and the
// call allow; false when the four-column loop is to draw it.
template <uint32_t kPsm, uint32_t kVariant>
inline bool drawTriangleWide(TriangleCall<kPsm>& call) {
    const int lanes = triangleWideLaneCount();
    if (lanes == 0 || !rowLinesHoldEight() || !triangleWideFits(call)) return false;
    if (lanes == 16) {
        wide16::drawRows<kPsm, kVariant>(call);
    } else {
        wide8::drawRows<kPsm, kVariant>(call);
    }
    ++call.state.wideTriangles;
    return true;
}

}  // namespace gs_detail
