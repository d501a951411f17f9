#pragma once
// Four-lane helpers of the fast-path handlers: loads and stores of VU
// registers, the masked write, the operand clamp and normalisation, and the
// MAC flag of a result.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "vu/vu1_fast_op.h"

namespace vu1_simd {

inline __m128i loadBits(const void* source) { return _mm_loadu_si128(static_cast<const __m128i*>(source)); }
inline __m128 load(const void* source) { return _mm_castsi128_ps(loadBits(source)); }
inline __m128i bitsOf(__m128 v) { return _mm_castps_si128(v); }

// All-ones words in the lanes a 4-bit mask selects (x = bit 3 is lane 0).
inline __m128i laneMask(uint32_t mask) {
    return _mm_set_epi32((mask & 1) ? -1 : 0, (mask & 2) ? -1 : 0, (mask & 4) ? -1 : 0, (mask & 8) ? -1 : 0);
}

// Keeps the selected lanes of value and the others of the old contents.
inline void maskedWrite(void* target, __m128i value, uint32_t mask) {
    if ((mask & 15) == 15) {
        _mm_storeu_si128(static_cast<__m128i*>(target), value);
        return;
    }
    const __m128i old = loadBits(target);
    const __m128i keep = laneMask(mask);
    _mm_storeu_si128(static_cast<__m128i*>(target), _mm_or_si128(_mm_and_si128(keep, value), _mm_andnot_si128(keep, old)));
}
inline void maskedWrite(void* target, __m128 value, uint32_t mask) { maskedWrite(target, bitsOf(value), mask); }

// Sign with the smaller of the magnitude bits and 0x7F7FFFFF: infinities and NaNs become the maximum.
inline __m128 clamp(__m128 v) {
    const __m128i bits = bitsOf(v);
    const __m128i sign = _mm_and_si128(bits, _mm_set1_epi32(INT32_MIN));
    const __m128i magnitude = _mm_and_si128(bits, _mm_set1_epi32(0x7FFFFFFF));
    return _mm_castsi128_ps(_mm_or_si128(sign, _mm_min_epi32(magnitude, _mm_set1_epi32(0x7F7FFFFF))));
}

// The clamp, with exponent 0 made a zero of its sign as well.
inline __m128 normalise(__m128 v) {
    const __m128i bits = bitsOf(clamp(v));
    const __m128i exponent = _mm_and_si128(bits, _mm_set1_epi32(0x7F800000));
    const __m128i denormal = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
    const __m128i sign = _mm_and_si128(bits, _mm_set1_epi32(INT32_MIN));
    return _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(denormal, sign), _mm_andnot_si128(denormal, bits)));
}

// A lane set with x in bit 0, turned into the MAC order with x in bit 3.
constexpr uint8_t kReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// Z where the result equals 0.0, S where its sign bit is set, O where its magnitude is the maximum.
inline uint32_t macFlag(__m128 result, uint32_t mask) {
    const uint32_t zero = uint32_t(_mm_movemask_ps(_mm_cmpeq_ps(result, _mm_setzero_ps())));
    const uint32_t sign = uint32_t(_mm_movemask_ps(result));
    const __m128i magnitude = _mm_and_si128(bitsOf(result), _mm_set1_epi32(0x7FFFFFFF));
    const uint32_t overflow =
        uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(magnitude, _mm_set1_epi32(0x7F7FFFFF)))));
    mask &= 15;
    return (kReversed[zero] & mask) | ((kReversed[sign] & mask) << 4) | ((kReversed[overflow] & mask) << 12);
}

inline float lane(__m128 v, int index) {
    float lanes[4];
    _mm_storeu_ps(lanes, v);
    return lanes[index];
}

}  // namespace vu1_simd
