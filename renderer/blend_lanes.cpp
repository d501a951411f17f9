// The blend in 16-bit lanes: (A - B) lies in -255..255 and C in 0..128, so the
// product fits a signed 16-bit lane, the arithmetic shift rounds toward minus
// infinity like the per-channel form, and the unsigned-saturating pack clamps.

#include <emmintrin.h>

#include "renderer/pixel_ops.h"

uint32_t gsBlendLanes(const GSBlendFields& sel, uint32_t source, uint32_t destination) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i src = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(source)), zero);
    const __m128i dst = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(destination)), zero);
    auto pick = [&](uint8_t which) { return which == 0 ? src : which == 1 ? dst : zero; };
    const int c = sel.c == 0 ? int(gsAlpha(source)) : sel.c == 1 ? int(gsAlpha(destination)) : sel.fix;
    const __m128i product = _mm_mullo_epi16(_mm_sub_epi16(pick(sel.a), pick(sel.b)), _mm_set1_epi16(short(c)));
    const __m128i sum = _mm_add_epi16(_mm_srai_epi16(product, 7), pick(sel.d));
    const uint32_t packed = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
    return (packed & 0x00FFFFFFu) | (source & 0xFF000000u);
}
