#pragma once
// The textured triangle drawer's fast variants eight columns at a time in
// 256-bit lanes, for hosts with AVX2 (triangleWideLanes picks them once per
// process; the code is compiled for AVX2 function by function, the rest of
// the tree stays at its baseline). drawTriangleWide takes a call of the
// PSMCT32 texture instance when its texture is sampled bilinearly with
// REPEAT on both axes and MODULATE, read straight from the texture memory,
// its depth is PSMZ24 tested GEQUAL or GREATER, and the pages of the frame,
// the depth buffer and the texture are apart: then no store of the call can
// change a texel, a stored depth or another column's frame word, and all
// eight columns are read before any is written. Otherwise it returns false
// and the four-column loop draws the call.
//
// Every lane is the four-column loop's arithmetic on the same operands: the
// same float and double operations in the same order for weights, coverage,
// depth, colour and texture coordinates, and the same exact integer steps
// for the bilinear blend, MODULATE and the blend (its (A - B) C product held
// in 32 bits as the high and low halves of a 16-bit multiply). A bilinear
// sample whose weights are both 0 blends to its first texel exactly, so the
// one-read shortcut needs no lane of its own.

#include <immintrin.h>

#include <cstdint>
#include <utility>

#include "renderer/fast_fragment.h"
#include "renderer/triangle_drawer.h"

#define VEK_WIDE __attribute__((target("avx2")))

namespace gs_detail {

// Whether the wide loops are in use: at start-up, whether the host has AVX2.
bool triangleWideLanes();
bool hostHasTriangleWideLanes();
// Turns the wide loops on or off (on only where the host has AVX2), for the
// tests that run both versions.
void setTriangleWideLanes(bool on);
// The layout facts the wide loops rely on, checked once against the swizzle
// tables: eight columns of a row from a multiple of 8 share one line (PSMCT32
// and PSMZ32), and PSMCT32 entries of a base at block 0 split into a part of
// u and a part of v.
bool rowLinesHoldEight();
bool ct32EntriesSeparate();

namespace wide {

// triangleMix for eight pixels: d0 and d1 are the first two vertices' values
// less the third's, a2 the third's: (l0 d0 + l1 d1) + a2.
VEK_WIDE inline __m256 mix(__m256 l0, __m256 l1, __m256, float d0, float d1, float a2) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(l0, _mm256_set1_ps(d0)), _mm256_mul_ps(l1, _mm256_set1_ps(d1))),
                         _mm256_set1_ps(a2));
}

// The depths of FastQuadWeights::depths for four lanes of weights.
VEK_WIDE inline __m128i depths(__m128 l0, __m128 l1, __m256d dz0, __m256d dz1, __m256d z2) {
    const __m256d d0 = _mm256_cvtps_pd(l0), d1 = _mm256_cvtps_pd(l1);
    const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d1, dz1), _mm256_add_pd(_mm256_mul_pd(d0, dz0), z2)),
                                      _mm256_set1_pd(0.5));
    const __m256d clamped = _mm256_min_pd(_mm256_max_pd(sum, _mm256_setzero_pd()), _mm256_set1_pd(4294967295.0));
    const __m256d offset = _mm256_sub_pd(_mm256_floor_pd(clamped), _mm256_set1_pd(2147483648.0));
    return _mm_xor_si128(_mm256_cvttpd_epi32(offset), _mm_set1_epi32(INT32_MIN));
}

// Eight columns of a row from x, a multiple of 8, lie in one 64-byte line
// of the PSMCT32 and PSMZ32 layouts (checked against the swizzle tables once,
// rowLinesHoldEight): words 0, 1, 4, 5, 8, 9, 12 and 13 of the line in an
// even row, those plus 2 in an odd one. The line of a row's column x.
inline uint8_t* rowLine(uint8_t* memory, uint32_t address) { return memory + (address & ~63u); }

// The eight words of the row's columns, column k in lane k.
VEK_WIDE inline __m256i loadRowEight(const uint8_t* line, bool odd) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 32));
    const __m256i pairs = odd ? _mm256_unpackhi_epi64(a, b) : _mm256_unpacklo_epi64(a, b);
    return _mm256_permute4x64_epi64(pairs, _MM_SHUFFLE(3, 1, 2, 0));
}

// Stores the lanes of values whose lane of keep is all ones into their
// columns' words, leaving every other word of the line untouched.
VEK_WIDE inline void storeRowEight(uint8_t* line, bool odd, __m256i values, __m256i keep) {
    const __m256i parity = odd ? _mm256_setr_epi32(0, 0, -1, -1, 0, 0, -1, -1) : _mm256_setr_epi32(-1, -1, 0, 0, -1, -1, 0, 0);
    const __m256i lowKeep = _mm256_and_si256(_mm256_permute4x64_epi64(keep, _MM_SHUFFLE(1, 1, 0, 0)), parity);
    const __m256i highKeep = _mm256_and_si256(_mm256_permute4x64_epi64(keep, _MM_SHUFFLE(3, 3, 2, 2)), parity);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(line), lowKeep,
                           _mm256_permute4x64_epi64(values, _MM_SHUFFLE(1, 1, 0, 0)));
    _mm256_maskstore_epi32(reinterpret_cast<int*>(line + 32), highKeep,
                           _mm256_permute4x64_epi64(values, _MM_SHUFFLE(3, 3, 2, 2)));
}

// 1 / q where |q| > 1e-8, else 1.
VEK_WIDE inline __m256 reciprocal(__m256 q) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), q);
    return _mm256_blendv_ps(one, _mm256_div_ps(one, q), _mm256_cmp_ps(magnitude, _mm256_set1_ps(1.0e-8f), _CMP_GT_OQ));
}

// One bilinear axis of FastTexelSource::axisLanes: the first index and the weight.
VEK_WIDE inline void axis(__m256 c, __m256i& first, __m256i& weight) {
    const __m256 shifted = _mm256_sub_ps(c, _mm256_set1_ps(0.5f));
    const __m256 floored = _mm256_floor_ps(shifted);
    first = _mm256_cvttps_epi32(floored);
    const __m256 scaled = _mm256_mul_ps(_mm256_sub_ps(shifted, floored), _mm256_set1_ps(256.0f));
    const __m256i outside =
        _mm256_andnot_si256(_mm256_castps_si256(_mm256_cmp_ps(floored, _mm256_set1_ps(-2147483648.0f), _CMP_EQ_OQ)),
                            _mm256_cmpeq_epi32(first, _mm256_set1_epi32(INT32_MIN)));
    weight = _mm256_andnot_si256(
        outside, _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(scaled, _mm256_setzero_ps()), _mm256_set1_ps(255.0f))));
}

// A PSMCT32 texel's byte address, not yet within 4 MiB, is the sum of a
// part of u and a part of v: with the swizzle table of a base at block 0
// (checked once against the table, ct32EntriesSeparate), the entry's bits
// are u's and v's bits interleaved, so entry(u, v) = entry(u, 0) + entry(0, v),
// and the page is the first page + (v / 32) pages per row + u / 64.
//
// Each part is 4 times its entry bits, looked up three bits at a time (the
// bytes of vpshufb tables, lane by lane; an index's upper bytes are 0 and
// look up 0): u's bits 0-2 go to bits 2, 4 and 5, its bits 3-5 to bits 8,
// 10 and 12; v's bits 0-2 to bits 3, 6 and 7, its bits 3-4 to bits 9 and 11.
VEK_WIDE inline __m256i ct32ColumnPart(__m256i u) {
    const __m256i low = _mm256_setr_epi8(0, 4, 16, 20, 32, 36, 48, 52, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                         0, 4, 16, 20, 32, 36, 48, 52, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i high = _mm256_setr_epi8(0, 1, 4, 5, 16, 17, 20, 21, 0, 0, 0, 0, 0, 0, 0, 0,  // << 8
                                          0, 1, 4, 5, 16, 17, 20, 21, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i entry = _mm256_or_si256(
        _mm256_shuffle_epi8(low, _mm256_and_si256(u, seven)),
        _mm256_slli_epi32(_mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi32(u, 3), seven)), 8));
    return _mm256_add_epi32(_mm256_slli_epi32(_mm256_srli_epi32(u, 6), 13), entry);
}
VEK_WIDE inline __m256i ct32RowPart(const GSTexelSampler& sampler, __m256i v) {
    const __m256i low = _mm256_setr_epi8(0, 8, 64, 72, (char)128, (char)136, (char)192, (char)200, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 8, 64, 72, (char)128, (char)136, (char)192, (char)200, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i high = _mm256_setr_epi8(0, 2, 8, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // << 8
                                          0, 2, 8, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i entry = _mm256_or_si256(
        _mm256_shuffle_epi8(low, _mm256_and_si256(v, _mm256_set1_epi32(7))),
        _mm256_slli_epi32(_mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi32(v, 3), _mm256_set1_epi32(3))), 8));
    const __m256i page = _mm256_add_epi32(
        _mm256_set1_epi32(int(sampler.firstPage)),
        _mm256_mullo_epi32(_mm256_srli_epi32(v, 5), _mm256_set1_epi32(int(sampler.pageStride))));
    return _mm256_add_epi32(_mm256_slli_epi32(page, 13), entry);
}
VEK_WIDE inline __m256i ct32Texels(const uint8_t* source, __m256i rowPart, __m256i columnPart) {
    const __m256i address =
        _mm256_and_si256(_mm256_add_epi32(rowPart, columnPart), _mm256_set1_epi32(0x3FFFFC));
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(source), address, 1);
}

// The same addresses through the sampler's swizzle table, for a base past
// block 0. The entries are 16-bit; each 32-bit read stays inside the tables.
VEK_WIDE inline __m256i ct32TableTexels(const GSTexelSampler& sampler, __m256i u, __m256i v) {
    const __m256i page = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_set1_epi32(int(sampler.firstPage)),
                         _mm256_mullo_epi32(_mm256_srli_epi32(v, 5), _mm256_set1_epi32(int(sampler.pageStride)))),
        _mm256_srli_epi32(u, 6));
    const __m256i index = _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(v, _mm256_set1_epi32(31)), 6),
                                           _mm256_and_si256(u, _mm256_set1_epi32(63)));
    const __m256i entry = _mm256_and_si256(
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(sampler.swizzle), index, 2), _mm256_set1_epi32(0xFFFF));
    const __m256i address =
        _mm256_and_si256(_mm256_add_epi32(_mm256_slli_epi32(page, 13), _mm256_slli_epi32(entry, 2)),
                         _mm256_set1_epi32(0x3FFFFC));
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(sampler.textureSource), address, 1);
}

// A pixel's 32-bit value repeated in its four 16-bit channel lanes, in the
// order of unpacklo/unpackhi_epi8 (pixels 0, 1, 4, 5 and 2, 3, 6, 7).
VEK_WIDE inline void spread16(__m256i value, __m256i& low, __m256i& high) {
    const __m256i pair = _mm256_or_si256(value, _mm256_slli_epi32(value, 16));
    low = _mm256_unpacklo_epi32(pair, pair);
    high = _mm256_unpackhi_epi32(pair, pair);
}

// blendBilinearLanes' mix, (a (256 - w) + b w + 128) >> 8, for a and b in
// 0-255 and w7 = 128 w (w in 0-255). The sum is 256 a + (b - a) w + 128, so
// the mix is a + (((b - a) w + 128) >> 8) with an arithmetic shift; and
// mulhrs(b - a, 128 w) = ((b - a) 128 w + 2^14) >> 15 is that very shift
// (the product and 2^14 are 128 times (b - a) w + 128). One multiply where
// the plain form has two.
VEK_WIDE inline __m256i mix16(__m256i a, __m256i b, __m256i w7) {
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), w7));
}

// The blend of FastBlendLanes on 16-bit channel lanes: ((A - B) C >> 7) + D,
// clamped by the caller's unsigned-saturating pack. A - B lies within
// -255..255 and C within 0..255, so (A - B) 128 and 4 C fit 16 bits and the
// high half of their product, (A - B) C 512 >> 16, is (A - B) C >> 7 (within
// -508..508) exactly. The common selectors (Cs - Cd) C + Cd take no picks.
struct Blend16 {
    __m256i aSource, aDestination, bSource, bDestination, dSource, dDestination;
    uint8_t c;
    uint32_t fix;
    bool sourceOverDestination;

    VEK_WIDE explicit Blend16(const GSBlendFields& sel)
        : aSource(_mm256_set1_epi32(sel.a == 0 ? -1 : 0)),
          aDestination(_mm256_set1_epi32(sel.a == 1 ? -1 : 0)),
          bSource(_mm256_set1_epi32(sel.b == 0 ? -1 : 0)),
          bDestination(_mm256_set1_epi32(sel.b == 1 ? -1 : 0)),
          dSource(_mm256_set1_epi32(sel.d == 0 ? -1 : 0)),
          dDestination(_mm256_set1_epi32(sel.d == 1 ? -1 : 0)),
          c(sel.c),
          fix(sel.fix),
          sourceOverDestination(sel.a == 0 && sel.b == 1 && sel.d == 1) {}

    VEK_WIDE static __m256i pick(__m256i s, __m256i d, __m256i source, __m256i destination) {
        return _mm256_or_si256(_mm256_and_si256(s, source), _mm256_and_si256(d, destination));
    }

    // s and d: channel lanes of the source and the destination; weight4: 4 C
    // in every channel lane.
    VEK_WIDE __m256i blend(__m256i s, __m256i d, __m256i weight4) const {
        if (sourceOverDestination)
            return _mm256_add_epi16(_mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(s, d), 7), weight4), d);
        const __m256i difference =
            _mm256_sub_epi16(pick(s, d, aSource, aDestination), pick(s, d, bSource, bDestination));
        const __m256i shifted = _mm256_mulhi_epi16(_mm256_slli_epi16(difference, 7), weight4);
        return _mm256_add_epi16(shifted, pick(s, d, dSource, dDestination));
    }
};

// ATST on eight alphas: all ones where the test passes.
VEK_WIDE inline __m256i alphaPasses(uint32_t atst, __m256i alpha, uint32_t aref) {
    const __m256i ref = _mm256_set1_epi32(int(aref));
    const __m256i ones = _mm256_set1_epi32(-1);
    switch (atst & 7) {
        case 0: return _mm256_setzero_si256();
        case 1: return ones;
        case 2: return _mm256_cmpgt_epi32(ref, alpha);
        case 3: return _mm256_xor_si256(_mm256_cmpgt_epi32(alpha, ref), ones);
        case 4: return _mm256_cmpeq_epi32(alpha, ref);
        case 5: return _mm256_xor_si256(_mm256_cmpgt_epi32(ref, alpha), ones);
        case 6: return _mm256_cmpgt_epi32(alpha, ref);
        default: return _mm256_xor_si256(_mm256_cmpeq_epi32(alpha, ref), ones);
    }
}

}  // namespace wide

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

template <uint32_t kPsm, uint32_t kVariant>
[[gnu::flatten]] VEK_WIDE void drawTriangleWideRows(TriangleCall<kPsm>& call) {
    constexpr bool kDepthWrite = (kVariant & 4) != 0;
    constexpr bool kAlphaTest = (kVariant & 2) != 0;
    constexpr bool kBlend = (kVariant & 1) != 0;
    const GSSpanState& span = call.span;
    uint8_t* const memory = span.localMemory;
    const FastFragment fragment(span);
    const wide::Blend16 blender(fragment.sel);
    const GSTexelSampler sampler = call.sampler;
    const TriangleVertexLanes lanes = call.lanes;
    const TrianglePlane plane = call.plane;
    // A Gouraud colour equal at the three vertices is that colour at every
    // covered pixel: both differences are 0 and both weights finite there, so
    // each channel's mix is the third vertex's value exactly, which is the
    // flat colour word.
    bool sameColour = true;
    for (int c = 0; c < 4; ++c) sameColour = sameColour && lanes.colour[0][c] == 0.0f && lanes.colour[1][c] == 0.0f;
    const bool fst = call.texture.fst != 0, greater = span.ztst == 3, iip = call.iip != 0 && !sameColour;
    // The same for a Q equal at the three vertices: its reciprocal is one
    // value for the whole triangle.
    const bool sameQ = lanes.tex[0][2] == 0.0f && lanes.tex[1][2] == 0.0f;
    const __m256 constantReciprocal = wide::reciprocal(_mm256_set1_ps(lanes.tex[2][2]));
    const uint32_t flatColour = call.flatColour, fba = fragment.fba;
    const bool tcc = call.state.tcc != 0;
    const __m256i maskU = _mm256_set1_epi32(call.texture.width - 1), maskV = _mm256_set1_epi32(call.texture.height - 1);
    const __m256 width = _mm256_set1_ps(float(call.texture.width)), height = _mm256_set1_ps(float(call.texture.height));
    const __m256d dz0 = _mm256_set1_pd(call.z0 - call.z2), dz1 = _mm256_set1_pd(call.z1 - call.z2),
                  z2 = _mm256_set1_pd(call.z2);
    const __m256i sign = _mm256_set1_epi32(INT32_MIN);
    // One depth for the whole triangle: with both differences 0 (so finite),
    // every lane's sum is z2 + 0.5 wherever both weights are finite, which
    // they are in every covered lane (an infinite weight leaves l2 infinite
    // below the bias or NaN). Weights of 0 give that sum.
    const bool flat = call.z0 - call.z2 == 0.0 && call.z1 - call.z2 == 0.0;
    const __m256i flatDepth =
        _mm256_broadcastd_epi32(wide::depths(_mm_setzero_ps(), _mm_setzero_ps(), dz0, dz1, z2));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i byteMask = _mm256_set1_epi16(0xFF);
    const int32_t lastRow = call.setup.lastRow;
    const bool separateEntries = sampler.swizzle == &gsSwizzle.ct32[0][0][0] && ct32EntriesSeparate();
    walkTriangleRows(call, [&](int32_t y, int32_t first, int32_t last) VEK_WIDE {
        GSRowState fresh;
        GSCpuBackend::initRowState(fresh, span, y);
        const GSRowState row = fresh;
        const TriangleRowTerms terms = triangleRowTerms(plane, y);
        // The depth and frame lines two rows down (the next pair of rows: a
        // PSMCT32 or PSMZ32 line holds eight columns of two rows), asked for
        // now so that they are at hand when that row starts.
        // A column's address two rows down is its address in this row plus
        // one amount for the whole row (PSMCT32 and PSMZ32 entries of rows two
        // apart differ by one amount at every multiple of 8, and the page
        // step does not depend on the column), taken at column 0; a prefetch
        // is a hint, so nothing hangs on it but speed.
        const bool prefetch = y + 2 <= lastRow;
        uint32_t depthAhead = 0, frameAhead = 0;
        if (prefetch) {
            const uint32_t below = uint32_t(y + 2) & 31;
            const uint32_t pageStep = span.frameWidth * ((uint32_t(y + 2) >> 5) - (uint32_t(y) >> 5)) << 13;
            depthAhead = pageStep + 4u * (uint32_t(gsSwizzle.z32[0][below][0]) - row.z32Row[0]);
            frameAhead = pageStep + 4u * (uint32_t(gsSwizzle.ct32[0][below][0]) - row.ct32Row[0]);
        }
        const bool odd = (y & 1) != 0;
        for (int32_t x = first & ~7; x <= last; x += 8) {
            const uint32_t depthAddress = fastDepthAddress(row, uint32_t(x));
            const uint32_t frameAddress = fastFrameAddress(row, uint32_t(x));
            if (prefetch) {
                _mm_prefetch(reinterpret_cast<const char*>(memory + ((depthAddress + depthAhead) & 0x3FFFFCu)),
                             _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(memory + ((frameAddress + frameAhead) & 0x3FFFFCu)),
                             _MM_HINT_T0);
            }
            // Coverage and weights: FastQuadWeights::covered, lane by lane.
            const __m256 column = _mm256_cvtepi32_ps(
                _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
            const __m256 dx = _mm256_sub_ps(_mm256_add_ps(column, _mm256_set1_ps(0.5f)), _mm256_set1_ps(plane.x2));
            const __m256 inverse = _mm256_set1_ps(plane.inverse);
            const __m256 l0 = _mm256_mul_ps(
                _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(plane.dy12), dx), _mm256_set1_ps(terms.b0)), inverse);
            const __m256 l1 = _mm256_mul_ps(
                _mm256_add_ps(_mm256_mul_ps(dx, _mm256_set1_ps(plane.dy20)), _mm256_set1_ps(terms.b1)), inverse);
            const __m256 l2 = _mm256_sub_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), l0), l1);
            const __m256 bias = _mm256_set1_ps(kTriangleCoverageBias);
            int mask = _mm256_movemask_ps(_mm256_and_ps(
                _mm256_and_ps(_mm256_cmp_ps(l0, bias, _CMP_GE_OQ), _mm256_cmp_ps(l1, bias, _CMP_GE_OQ)),
                _mm256_cmp_ps(l2, bias, _CMP_GE_OQ)));
            if (last - x < 7) mask &= (2 << (last - x)) - 1;
            if (x < first) mask &= ~((1 << (first - x)) - 1);
            if (mask == 0) continue;

            // Depths and the depth test against the eight stored words.
            __m256i z = flatDepth;
            if (!flat) {
                const __m128i zLow =
                    wide::depths(_mm256_castps256_ps128(l0), _mm256_castps256_ps128(l1), dz0, dz1, z2);
                const __m128i zHigh =
                    wide::depths(_mm256_extractf128_ps(l0, 1), _mm256_extractf128_ps(l1, 1), dz0, dz1, z2);
                z = _mm256_inserti128_si256(_mm256_castsi128_si256(zLow), zHigh, 1);
            }
            uint8_t* const depthLine = wide::rowLine(memory, depthAddress);
            const __m256i storedDepth = wide::loadRowEight(depthLine, odd);
            const __m256i s = _mm256_xor_si256(_mm256_and_si256(storedDepth, _mm256_set1_epi32(0xFFFFFF)), sign);
            const __m256i zs = _mm256_xor_si256(z, sign);
            __m256i fails = _mm256_cmpgt_epi32(s, zs);
            if (greater) fails = _mm256_or_si256(fails, _mm256_cmpeq_epi32(s, zs));
            mask &= ~_mm256_movemask_ps(_mm256_castsi256_ps(fails));
            if (mask == 0) continue;

            // Texture coordinates and the bilinear sample.
            const __m256 sLane = wide::mix(l0, l1, l2, lanes.tex[0][0], lanes.tex[1][0], lanes.tex[2][0]);
            const __m256 tLane = wide::mix(l0, l1, l2, lanes.tex[0][1], lanes.tex[1][1], lanes.tex[2][1]);
            __m256 u, v;
            if (fst) {
                const __m256i low16 = _mm256_set1_epi32(0xFFFF);
                u = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_cvttps_epi32(sLane), low16)),
                                  _mm256_set1_ps(0.0625f));
                v = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_cvttps_epi32(tLane), low16)),
                                  _mm256_set1_ps(0.0625f));
            } else {
                const __m256 r = sameQ ? constantReciprocal
                                       : wide::reciprocal(wide::mix(l0, l1, l2, lanes.tex[0][2], lanes.tex[1][2],
                                                                    lanes.tex[2][2]));
                u = _mm256_mul_ps(_mm256_mul_ps(sLane, r), width);
                v = _mm256_mul_ps(_mm256_mul_ps(tLane, r), height);
            }
            __m256i firstU, weightU, firstV, weightV;
            wide::axis(u, firstU, weightU);
            wide::axis(v, firstV, weightV);
            const __m256i one = _mm256_set1_epi32(1);
            const __m256i u0 = _mm256_and_si256(firstU, maskU), u1 = _mm256_and_si256(_mm256_add_epi32(firstU, one), maskU);
            const __m256i v0 = _mm256_and_si256(firstV, maskV), v1 = _mm256_and_si256(_mm256_add_epi32(firstV, one), maskV);
            __m256i t00, t10, t01, t11;
            if (separateEntries) {
                const uint8_t* const source = sampler.textureSource;
                const __m256i row0 = wide::ct32RowPart(sampler, v0), row1 = wide::ct32RowPart(sampler, v1);
                const __m256i column0 = wide::ct32ColumnPart(u0), column1 = wide::ct32ColumnPart(u1);
                t00 = wide::ct32Texels(source, row0, column0);
                t10 = wide::ct32Texels(source, row0, column1);
                t01 = wide::ct32Texels(source, row1, column0);
                t11 = wide::ct32Texels(source, row1, column1);
            } else {
                t00 = wide::ct32TableTexels(sampler, u0, v0);
                t10 = wide::ct32TableTexels(sampler, u1, v0);
                t01 = wide::ct32TableTexels(sampler, u0, v1);
                t11 = wide::ct32TableTexels(sampler, u1, v1);
            }
            __m256i wuLow, wuHigh, wvLow, wvHigh;
            wide::spread16(_mm256_slli_epi32(weightU, 7), wuLow, wuHigh);
            wide::spread16(_mm256_slli_epi32(weightV, 7), wvLow, wvHigh);
            const __m256i texelLow =
                wide::mix16(wide::mix16(_mm256_unpacklo_epi8(t00, zero), _mm256_unpacklo_epi8(t10, zero), wuLow),
                            wide::mix16(_mm256_unpacklo_epi8(t01, zero), _mm256_unpacklo_epi8(t11, zero), wuLow),
                            wvLow);
            const __m256i texelHigh =
                wide::mix16(wide::mix16(_mm256_unpackhi_epi8(t00, zero), _mm256_unpackhi_epi8(t10, zero), wuHigh),
                            wide::mix16(_mm256_unpackhi_epi8(t01, zero), _mm256_unpackhi_epi8(t11, zero), wuHigh),
                            wvHigh);

            // The vertex colour and MODULATE.
            __m256i colour;
            if (iip) {
                colour = zero;
                for (int c = 0; c < 4; ++c) {
                    const __m256 value = wide::mix(l0, l1, l2, lanes.colour[0][c], lanes.colour[1][c], lanes.colour[2][c]);
                    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(value, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
                    colour = _mm256_or_si256(colour, _mm256_sll_epi32(_mm256_cvttps_epi32(clamped), _mm_cvtsi32_si128(8 * c)));
                }
            } else {
                colour = _mm256_set1_epi32(int(flatColour));
            }
            const __m256i productLow = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(colour, zero), texelLow), 7);
            const __m256i productHigh = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(colour, zero), texelHigh), 7);
            __m256i textured = _mm256_packus_epi16(productLow, productHigh);
            if (!tcc)
                textured = _mm256_blendv_epi8(textured, colour, _mm256_set1_epi32(int(0xFF000000u)));
            const __m256i alpha = _mm256_srli_epi32(textured, 24);

            int drawMask = mask;
            if constexpr (kAlphaTest) {
                const int passes =
                    _mm256_movemask_ps(_mm256_castsi256_ps(wide::alphaPasses(fragment.atst, alpha, fragment.aref)));
                int failing = mask & ~passes;
                drawMask = mask & passes;
                if (failing != 0) {
                    alignas(32) uint32_t colours[8], depths[8];
                    _mm256_store_si256(reinterpret_cast<__m256i*>(colours), textured);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(depths), z);
                    while (failing != 0) {
                        const int k = __builtin_ctz(unsigned(failing));
                        failing &= failing - 1;
                        const GSRowState copy = row;
                        GSCpuBackend::writeFragment(span, copy, x + k, depths[k], colours[k], 0);
                    }
                }
                if (drawMask == 0) continue;
            }

            uint8_t* const frameLine = wide::rowLine(memory, frameAddress);
            __m256i out = textured;
            if constexpr (kBlend) {
                const __m256i destination = wide::loadRowEight(frameLine, odd);
                __m256i weight;
                if (blender.c == 0) weight = alpha;
                else if (blender.c == 1) weight = _mm256_srli_epi32(destination, 24);
                else weight = _mm256_set1_epi32(int(blender.fix));
                __m256i weightLow, weightHigh;
                wide::spread16(_mm256_slli_epi32(weight, 2), weightLow, weightHigh);
                // The source's red, green and blue lanes as MODULATE clamps them; the
                // alpha lane of the blend is the source's own, put back below.
                const __m256i blendedLow = blender.blend(_mm256_min_epu16(productLow, byteMask),
                                                         _mm256_unpacklo_epi8(destination, zero), weightLow);
                const __m256i blendedHigh = blender.blend(_mm256_min_epu16(productHigh, byteMask),
                                                          _mm256_unpackhi_epi8(destination, zero), weightHigh);
                const __m256i blended = _mm256_blendv_epi8(_mm256_packus_epi16(blendedLow, blendedHigh), textured,
                                                           _mm256_set1_epi32(int(0xFF000000u)));
                const __m256i blends =
                    fragment.pabe == 0 ? _mm256_set1_epi32(-1)
                                       : _mm256_cmpgt_epi32(alpha, _mm256_set1_epi32(0x7F));
                out = _mm256_blendv_epi8(textured, blended, blends);
            }
            out = _mm256_or_si256(out, _mm256_set1_epi32(int(fba)));
            const __m256i keep = _mm256_sllv_epi32(_mm256_set1_epi32(drawMask), _mm256_setr_epi32(31, 30, 29, 28, 27, 26, 25, 24));
            const __m256i keepLanes = _mm256_srai_epi32(keep, 31);
            wide::storeRowEight(frameLine, odd, out, keepLanes);
            if constexpr (kDepthWrite) {
                // The depth word's top byte as stored: no frame store of the call reaches it.
                const __m256i depthOut =
                    _mm256_or_si256(_mm256_and_si256(storedDepth, _mm256_set1_epi32(int(0xFF000000u))),
                                    _mm256_and_si256(z, _mm256_set1_epi32(0xFFFFFF)));
                wide::storeRowEight(depthLine, odd, depthOut, keepLanes);
            }
        }
    });
}

// Draws the call eight columns at a time when the host and the call allow;
// false when the four-column loop is to draw it.
template <uint32_t kPsm, uint32_t kVariant>
inline bool drawTriangleWide(TriangleCall<kPsm>& call) {
    if (!triangleWideLanes() || !rowLinesHoldEight() || !triangleWideFits(call)) return false;
    drawTriangleWideRows<kPsm, kVariant>(call);
    ++call.state.wideTriangles;
    return true;
}

}  // namespace gs_detail
