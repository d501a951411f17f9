#pragma once
// The lanes of the textured triangle drawer's wide loops: one set of
// operations on eight columns in 256-bit registers (AVX2), one on sixteen in
// 512-bit registers (AVX-512), each compiled for its instruction set function
// by function while the rest of the tree stays at its baseline. The loop of
// triangle_wide_rows.inc is written once over these names, so both widths
// run the same operations in the same order on every lane.
//
// Every operation is the four-column loop's arithmetic on the same operands:
// the same float and double operations for weights, coverage, depth, colour
// and texture coordinates, and the same exact integer steps for the bilinear
// blend, MODULATE and the blend (its (A - B) C product held in 32 bits as the
// high and low halves of a 16-bit multiply). A mask is a lane bitmap, lane k
// in bit k.

#include <immintrin.h>

#include <cstdint>

// GCC 12 takes the undefined first operand of its AVX-512 intrinsics for a
// value that is or may be used uninitialised wherever they are inlined with
// constant operands; the operand is never read. The lane sets and the loop
// over them turn those warnings off (triangle_wide_loop.h turns them back on).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#define VEK_WIDE_QUIET 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "renderer/fast_fragment.h"
#include "renderer/types.h"

#define VEK_WIDE __attribute__((target("avx2")))
#define VEK_WIDE512 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl,bmi2")))

namespace gs_detail {
namespace wide {

// Eight columns of a row from x, a multiple of 8, lie in one 64-byte line
// of the PSMCT32 and PSMZ32 layouts (checked against the swizzle tables once,
// rowLinesHoldEight): words 0, 1, 4, 5, 8, 9, 12 and 13 of the line in an
// even row, those plus 2 in an odd one. The line of a row's column x.
inline uint8_t* rowLine(uint8_t* memory, uint32_t address) { return memory + (address & ~63u); }

struct Lanes8 {
    static constexpr int kLanes = 8;
    static constexpr int kLines = 1;  // frame or depth lines a row's lanes span
    using F = __m256;
    using I = __m256i;
    using Mask = uint32_t;

    VEK_WIDE static F set(float v) { return _mm256_set1_ps(v); }
    VEK_WIDE static F zeroF() { return _mm256_setzero_ps(); }
    VEK_WIDE static F add(F a, F b) { return _mm256_add_ps(a, b); }
    VEK_WIDE static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    VEK_WIDE static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    VEK_WIDE static F min(F a, F b) { return _mm256_min_ps(a, b); }
    VEK_WIDE static F max(F a, F b) { return _mm256_max_ps(a, b); }
    VEK_WIDE static I truncate(F a) { return _mm256_cvttps_epi32(a); }
    VEK_WIDE static F toFloat(I a) { return _mm256_cvtepi32_ps(a); }
    VEK_WIDE static I columns(int32_t x) {
        return _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    VEK_WIDE static Mask greaterOrEqual(F a, F b) {
        return Mask(_mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_GE_OQ)));
    }

    VEK_WIDE static I set(int32_t v) { return _mm256_set1_epi32(v); }
    VEK_WIDE static I zero() { return _mm256_setzero_si256(); }
    VEK_WIDE static I bitAnd(I a, I b) { return _mm256_and_si256(a, b); }
    VEK_WIDE static I bitOr(I a, I b) { return _mm256_or_si256(a, b); }
    VEK_WIDE static I bitXor(I a, I b) { return _mm256_xor_si256(a, b); }
    VEK_WIDE static I add(I a, I b) { return _mm256_add_epi32(a, b); }
    VEK_WIDE static I shiftLeft(I a, int n) { return _mm256_sll_epi32(a, _mm_cvtsi32_si128(n)); }
    VEK_WIDE static I shiftRight(I a, int n) { return _mm256_srl_epi32(a, _mm_cvtsi32_si128(n)); }
    VEK_WIDE static Mask greater(I a, I b) { return Mask(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(a, b)))); }
    VEK_WIDE static Mask equal(I a, I b) { return Mask(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b)))); }
    // Lanes of b where the mask has them, of a elsewhere.
    VEK_WIDE static I select(Mask m, I a, I b) { return _mm256_blendv_epi8(a, b, keepLanes(m)); }
    // The red, green and blue of rgb with the alpha of alpha.
    VEK_WIDE static I withAlpha(I rgb, I alpha) { return _mm256_blendv_epi8(rgb, alpha, _mm256_set1_epi32(int(0xFF000000u))); }
    VEK_WIDE static void store(uint32_t* words, I a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), a); }

    // All ones in the lanes the mask has.
    VEK_WIDE static I keepLanes(Mask m) {
        return _mm256_srai_epi32(_mm256_sllv_epi32(_mm256_set1_epi32(int(m)), _mm256_setr_epi32(31, 30, 29, 28, 27, 26, 25, 24)),
                                 31);
    }

    // The depths of FastQuadWeights::depths, lane by lane.
    VEK_WIDE static __m128i depthQuad(__m128 l0, __m128 l1, double dz0, double dz1, double z2) {
        const __m256d d0 = _mm256_cvtps_pd(l0), d1 = _mm256_cvtps_pd(l1);
        const __m256d sum = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(d1, _mm256_set1_pd(dz1)), _mm256_add_pd(_mm256_mul_pd(d0, _mm256_set1_pd(dz0)), _mm256_set1_pd(z2))),
            _mm256_set1_pd(0.5));
        const __m256d clamped = _mm256_min_pd(_mm256_max_pd(sum, _mm256_setzero_pd()), _mm256_set1_pd(4294967295.0));
        const __m256d offset = _mm256_sub_pd(_mm256_floor_pd(clamped), _mm256_set1_pd(2147483648.0));
        return _mm_xor_si128(_mm256_cvttpd_epi32(offset), _mm_set1_epi32(INT32_MIN));
    }
    VEK_WIDE static I depths(F l0, F l1, double dz0, double dz1, double z2) {
        const __m128i low = depthQuad(_mm256_castps256_ps128(l0), _mm256_castps256_ps128(l1), dz0, dz1, z2);
        const __m128i high = depthQuad(_mm256_extractf128_ps(l0, 1), _mm256_extractf128_ps(l1, 1), dz0, dz1, z2);
        return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }

    // The eight words of the row's columns, column k in lane k.
    VEK_WIDE static I loadRow(uint8_t* memory, const uint32_t* address, bool odd) {
        const uint8_t* line = rowLine(memory, address[0]);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 32));
        const __m256i pairs = odd ? _mm256_unpackhi_epi64(a, b) : _mm256_unpacklo_epi64(a, b);
        return _mm256_permute4x64_epi64(pairs, _MM_SHUFFLE(3, 1, 2, 0));
    }
    // Stores the lanes of values that the mask has into their columns' words,
    // leaving every other word of the line untouched.
    VEK_WIDE static void storeRow(uint8_t* memory, const uint32_t* address, bool odd, I values, Mask m) {
        uint8_t* line = rowLine(memory, address[0]);
        const __m256i keep = keepLanes(m);
        const __m256i parity = odd ? _mm256_setr_epi32(0, 0, -1, -1, 0, 0, -1, -1) : _mm256_setr_epi32(-1, -1, 0, 0, -1, -1, 0, 0);
        const __m256i lowKeep = _mm256_and_si256(_mm256_permute4x64_epi64(keep, _MM_SHUFFLE(1, 1, 0, 0)), parity);
        const __m256i highKeep = _mm256_and_si256(_mm256_permute4x64_epi64(keep, _MM_SHUFFLE(3, 3, 2, 2)), parity);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(line), lowKeep, _mm256_permute4x64_epi64(values, _MM_SHUFFLE(1, 1, 0, 0)));
        _mm256_maskstore_epi32(reinterpret_cast<int*>(line + 32), highKeep,
                               _mm256_permute4x64_epi64(values, _MM_SHUFFLE(3, 3, 2, 2)));
    }

    // 1 / q where |q| > 1e-8, else 1.
    VEK_WIDE static F reciprocal(F q) {
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), q);
        return _mm256_blendv_ps(one, _mm256_div_ps(one, q), _mm256_cmp_ps(magnitude, _mm256_set1_ps(1.0e-8f), _CMP_GT_OQ));
    }

    // One bilinear axis of FastTexelSource::axisLanes: the first index and the weight.
    VEK_WIDE static void axis(F c, I& first, I& weight) {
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

    // A 16-byte table repeated in every 128-bit lane, and its bytes looked
    // up lane by lane (an index byte with its top bit set looks up 0).
    VEK_WIDE static I repeat128(__m128i table) {
        // A shuffle, where the broadcast instruction would stay in the loop
        // as one: the compiler folds a constant table into one 32-byte constant.
        return __m256i(__builtin_shufflevector(__v2di(table), __v2di(table), 0, 1, 0, 1));
    }
    VEK_WIDE static I lookupBytes(I table, I index) { return _mm256_shuffle_epi8(table, index); }
    VEK_WIDE static I mulLow(I a, I b) { return _mm256_mullo_epi32(a, b); }
    // The 32-bit words at base + kScale * index, lane by lane.
    template <int kScale>
    VEK_WIDE static I gather(const void* base, I index) {
        return _mm256_i32gather_epi32(static_cast<const int*>(base), index, kScale);
    }

    // 16-bit channel lanes: a pixel's four channels in the order of
    // unpacklo/unpackhi_epi8 (pixels 0, 1, 4, 5 and 2, 3, 6, 7, lane by lane).
    VEK_WIDE static I channelsLow(I a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
    VEK_WIDE static I channelsHigh(I a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
    VEK_WIDE static I packChannels(I low, I high) { return _mm256_packus_epi16(low, high); }
    // A pixel's 32-bit value repeated in its four channel lanes.
    VEK_WIDE static void spread16(I value, I& low, I& high) {
        const __m256i pair = _mm256_or_si256(value, _mm256_slli_epi32(value, 16));
        low = _mm256_unpacklo_epi32(pair, pair);
        high = _mm256_unpackhi_epi32(pair, pair);
    }
    VEK_WIDE static I set16(int16_t v) { return _mm256_set1_epi16(v); }
    VEK_WIDE static I add16(I a, I b) { return _mm256_add_epi16(a, b); }
    VEK_WIDE static I sub16(I a, I b) { return _mm256_sub_epi16(a, b); }
    VEK_WIDE static I min16(I a, I b) { return _mm256_min_epu16(a, b); }
    VEK_WIDE static I mulLow16(I a, I b) { return _mm256_mullo_epi16(a, b); }
    VEK_WIDE static I mulHigh16(I a, I b) { return _mm256_mulhi_epi16(a, b); }
    VEK_WIDE static I mulRoundHigh16(I a, I b) { return _mm256_mulhrs_epi16(a, b); }
    VEK_WIDE static I shiftLeft16(I a, int n) { return _mm256_sll_epi16(a, _mm_cvtsi32_si128(n)); }
    VEK_WIDE static I shiftRight16(I a, int n) { return _mm256_srl_epi16(a, _mm_cvtsi32_si128(n)); }
};

struct Lanes16 {
    static constexpr int kLanes = 16;
    static constexpr int kLines = 2;
    using F = __m512;
    using I = __m512i;
    using Mask = uint32_t;

    VEK_WIDE512 static F set(float v) { return _mm512_set1_ps(v); }
    VEK_WIDE512 static F zeroF() { return _mm512_setzero_ps(); }
    VEK_WIDE512 static F add(F a, F b) { return _mm512_add_ps(a, b); }
    VEK_WIDE512 static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
    VEK_WIDE512 static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
    // The 256-bit forms' operand order: a NaN in a gives b.
    VEK_WIDE512 static F min(F a, F b) { return _mm512_min_ps(a, b); }
    VEK_WIDE512 static F max(F a, F b) { return _mm512_max_ps(a, b); }
    VEK_WIDE512 static I truncate(F a) { return _mm512_cvttps_epi32(a); }
    VEK_WIDE512 static F toFloat(I a) { return _mm512_cvtepi32_ps(a); }
    VEK_WIDE512 static I columns(int32_t x) {
        return _mm512_add_epi32(_mm512_set1_epi32(x), _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    }
    VEK_WIDE512 static Mask greaterOrEqual(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ); }

    VEK_WIDE512 static I set(int32_t v) { return _mm512_set1_epi32(v); }
    VEK_WIDE512 static I zero() { return _mm512_setzero_si512(); }
    VEK_WIDE512 static I bitAnd(I a, I b) { return _mm512_and_si512(a, b); }
    VEK_WIDE512 static I bitOr(I a, I b) { return _mm512_or_si512(a, b); }
    VEK_WIDE512 static I bitXor(I a, I b) { return _mm512_xor_si512(a, b); }
    VEK_WIDE512 static I add(I a, I b) { return _mm512_add_epi32(a, b); }
    VEK_WIDE512 static I shiftLeft(I a, int n) { return _mm512_sll_epi32(a, _mm_cvtsi32_si128(n)); }
    VEK_WIDE512 static I shiftRight(I a, int n) { return _mm512_srl_epi32(a, _mm_cvtsi32_si128(n)); }
    VEK_WIDE512 static Mask greater(I a, I b) { return _mm512_cmpgt_epi32_mask(a, b); }
    VEK_WIDE512 static Mask equal(I a, I b) { return _mm512_cmpeq_epi32_mask(a, b); }
    VEK_WIDE512 static I select(Mask m, I a, I b) { return _mm512_mask_blend_epi32(__mmask16(m), a, b); }
    VEK_WIDE512 static I withAlpha(I rgb, I alpha) {
        // Bits of alpha where the constant has them, of rgb elsewhere.
        return _mm512_ternarylogic_epi32(_mm512_set1_epi32(int(0xFF000000u)), alpha, rgb, 0xCA);
    }
    VEK_WIDE512 static void store(uint32_t* words, I a) { _mm512_storeu_si512(words, a); }

    VEK_WIDE512 static __m256i depthOctet(__m256 l0, __m256 l1, double dz0, double dz1, double z2) {
        const __m512d d0 = _mm512_cvtps_pd(l0), d1 = _mm512_cvtps_pd(l1);
        const __m512d sum = _mm512_add_pd(
            _mm512_add_pd(_mm512_mul_pd(d1, _mm512_set1_pd(dz1)), _mm512_add_pd(_mm512_mul_pd(d0, _mm512_set1_pd(dz0)), _mm512_set1_pd(z2))),
            _mm512_set1_pd(0.5));
        const __m512d clamped = _mm512_min_pd(_mm512_max_pd(sum, _mm512_setzero_pd()), _mm512_set1_pd(4294967295.0));
        const __m512d floored = _mm512_roundscale_pd(clamped, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m512d offset = _mm512_sub_pd(floored, _mm512_set1_pd(2147483648.0));
        return _mm256_xor_si256(_mm512_cvttpd_epi32(offset), _mm256_set1_epi32(INT32_MIN));
    }
    VEK_WIDE512 static I depths(F l0, F l1, double dz0, double dz1, double z2) {
        const __m256i low = depthOctet(_mm512_castps512_ps256(l0), _mm512_castps512_ps256(l1), dz0, dz1, z2);
        const __m256i high = depthOctet(_mm512_extractf32x8_ps(l0, 1), _mm512_extractf32x8_ps(l1, 1), dz0, dz1, z2);
        return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    }

    // Columns x to x + 7 lie in the line of address[0], x + 8 to x + 15 in
    // that of address[1]; each line is one 512-bit word.
    VEK_WIDE512 static I loadRow(uint8_t* memory, const uint32_t* address, bool odd) {
        const __m512i a = _mm512_loadu_si512(rowLine(memory, address[0]));
        const __m512i b = _mm512_loadu_si512(rowLine(memory, address[1]));
        const __m512i even = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29);
        return _mm512_permutex2var_epi32(a, odd ? _mm512_add_epi32(even, _mm512_set1_epi32(2)) : even, b);
    }
    VEK_WIDE512 static void storeRow(uint8_t* memory, const uint32_t* address, bool odd, I values, Mask m) {
        // Word w of a line takes lane (w / 4) * 2 + w % 2 of its eight; the
        // row's words are those whose bit 1 is the row's parity.
        const __m512i lanes = _mm512_setr_epi32(0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7);
        const uint32_t words = odd ? 0xCCCCu : 0x3333u;
        _mm512_mask_storeu_epi32(rowLine(memory, address[0]), __mmask16(_pdep_u32(m & 0xFF, words)),
                                 _mm512_permutexvar_epi32(lanes, values));
        _mm512_mask_storeu_epi32(rowLine(memory, address[1]), __mmask16(_pdep_u32(m >> 8, words)),
                                 _mm512_permutexvar_epi32(_mm512_add_epi32(lanes, _mm512_set1_epi32(8)), values));
    }

    VEK_WIDE512 static F reciprocal(F q) {
        const __m512 one = _mm512_set1_ps(1.0f);
        const __m512 magnitude = _mm512_andnot_ps(_mm512_set1_ps(-0.0f), q);
        return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(magnitude, _mm512_set1_ps(1.0e-8f), _CMP_GT_OQ), one, _mm512_div_ps(one, q));
    }

    VEK_WIDE512 static void axis(F c, I& first, I& weight) {
        const __m512 shifted = _mm512_sub_ps(c, _mm512_set1_ps(0.5f));
        const __m512 floored = _mm512_roundscale_ps(shifted, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        first = _mm512_cvttps_epi32(floored);
        const __m512 scaled = _mm512_mul_ps(_mm512_sub_ps(shifted, floored), _mm512_set1_ps(256.0f));
        const __mmask16 outside = __mmask16(~_mm512_cmp_ps_mask(floored, _mm512_set1_ps(-2147483648.0f), _CMP_EQ_OQ) &
                                            _mm512_cmpeq_epi32_mask(first, _mm512_set1_epi32(INT32_MIN)));
        weight = _mm512_maskz_mov_epi32(
            __mmask16(~outside),
            _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(scaled, _mm512_setzero_ps()), _mm512_set1_ps(255.0f))));
    }

    VEK_WIDE512 static I repeat128(__m128i table) { return _mm512_broadcast_i32x4(table); }
    VEK_WIDE512 static I lookupBytes(I table, I index) { return _mm512_shuffle_epi8(table, index); }
    VEK_WIDE512 static I mulLow(I a, I b) { return _mm512_mullo_epi32(a, b); }
    template <int kScale>
    VEK_WIDE512 static I gather(const void* base, I index) {
        return _mm512_i32gather_epi32(index, base, kScale);
    }

    VEK_WIDE512 static I channelsLow(I a) { return _mm512_unpacklo_epi8(a, _mm512_setzero_si512()); }
    VEK_WIDE512 static I channelsHigh(I a) { return _mm512_unpackhi_epi8(a, _mm512_setzero_si512()); }
    VEK_WIDE512 static I packChannels(I low, I high) { return _mm512_packus_epi16(low, high); }
    VEK_WIDE512 static void spread16(I value, I& low, I& high) {
        const __m512i pair = _mm512_or_si512(value, _mm512_slli_epi32(value, 16));
        low = _mm512_unpacklo_epi32(pair, pair);
        high = _mm512_unpackhi_epi32(pair, pair);
    }
    VEK_WIDE512 static I set16(int16_t v) { return _mm512_set1_epi16(v); }
    VEK_WIDE512 static I add16(I a, I b) { return _mm512_add_epi16(a, b); }
    VEK_WIDE512 static I sub16(I a, I b) { return _mm512_sub_epi16(a, b); }
    VEK_WIDE512 static I min16(I a, I b) { return _mm512_min_epu16(a, b); }
    VEK_WIDE512 static I mulLow16(I a, I b) { return _mm512_mullo_epi16(a, b); }
    VEK_WIDE512 static I mulHigh16(I a, I b) { return _mm512_mulhi_epi16(a, b); }
    VEK_WIDE512 static I mulRoundHigh16(I a, I b) { return _mm512_mulhrs_epi16(a, b); }
    VEK_WIDE512 static I shiftLeft16(I a, int n) { return _mm512_sll_epi16(a, _mm_cvtsi32_si128(n)); }
    VEK_WIDE512 static I shiftRight16(I a, int n) { return _mm512_srl_epi16(a, _mm_cvtsi32_si128(n)); }
};

}  // namespace wide
}  // namespace gs_detail
