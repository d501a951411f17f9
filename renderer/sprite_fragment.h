#pragma once
// The per-fragment stages of the textured sprite drawers' column-table
// families: the inline depth test (before any texel is loaded), the texture
// function with the sprite colour, and the inline blend and frame store of the
// plain paths. Each gives what shadePixel and writeFragment give for the same
// fragment, bit for bit.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "renderer/band_state.h"
#include "renderer/colour_word.h"
#include "renderer/pixel_ops.h"
#include "renderer/texture_colour.h"

namespace gs_detail {

inline uint32_t loadWord(const uint8_t* memory, uint32_t address) {
    uint32_t value;
    std::memcpy(&value, memory + address, 4);
    return value;
}
inline uint32_t loadHalf(const uint8_t* memory, uint32_t address) {
    uint16_t value;
    std::memcpy(&value, memory + address, 2);
    return value;
}
inline void storeWord(uint8_t* memory, uint32_t address, uint32_t value) { std::memcpy(memory + address, &value, 4); }
inline void storeHalf(uint8_t* memory, uint32_t address, uint32_t value) {
    const uint16_t half = uint16_t(value);
    std::memcpy(memory + address, &half, 2);
}

// The depth test of the column-table families (passesDepthTest), before any
// texel is loaded: ZTST 0 NEVER fails, 1 ALWAYS passes without reading the Z
// buffer, 2 GEQUAL and 3 GREATER compare the sprite depth with the stored
// value, unsigned. A PSMZ24 value is read in place, every other format through
// the Z reader. The fields it reads are held by value, so that a loop keeps
// them in registers across its frame stores.
struct SpriteDepthTest {
    const uint8_t* memory;
    GSPixelRead readZ;
    uint32_t zBase, frameWidth, z;
    uint8_t ztst, zIsZ24;

    SpriteDepthTest(const GSSpanState& span, uint32_t spriteDepth)
        : memory(span.localMemory), readZ(span.zReader), zBase(span.zBase), frameWidth(span.frameWidth),
          z(spriteDepth), ztst(span.ztst), zIsZ24(span.zIsZ24) {}

    [[gnu::always_inline]] bool operator()(const GSSpanRow& row, uint32_t x) const {
        if (ztst == 1) return true;
        if (ztst == 0) return false;
        uint32_t stored;
        if (zIsZ24) {
            const uint32_t address = (((row.zPage + (x >> 6)) << 13) + 4u * row.z32Row[x & 63]) & 0x3FFFFCu;
            stored = loadWord(memory, address) & 0xFFFFFFu;
        } else {
            stored = readZ(memory, zBase, frameWidth, x, uint32_t(row.y));
        }
        return ztst == 2 ? z >= stored : z > stored;
    }
};

// The texture function of one sprite call (shadeTexel): TFX and TCC with the
// sprite colour, MODULATE and DECAL worked out here, HIGHLIGHT and HIGHLIGHT2
// through applyTextureFunction; every result equals applyTextureFunction's.
struct SpriteTextureFunction {
    uint32_t colour = 0;  // the sprite colour, vertex 1's
    uint8_t tfx = 0;
    uint8_t tcc = 0;

    // Each byte of the texel times the sprite's byte, shifted right by 7 and
    // clamped to 255: the products fit 16-bit lanes, the logical shift leaves
    // at most 508, and the unsigned-saturating pack clamps.
    [[gnu::always_inline]] static uint32_t modulate(uint32_t texel, uint32_t colour) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i t = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(texel)), zero);
        const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(colour)), zero);
        const __m128i product = _mm_srli_epi16(_mm_mullo_epi16(t, v), 7);
        return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(product, product)));
    }

    [[gnu::always_inline]] uint32_t operator()(uint32_t texel) const {
        switch (tfx & 3) {
            case 0: {
                const uint32_t m = modulate(texel, colour);
                return tcc ? m : (m & 0x00FFFFFFu) | (colour & 0xFF000000u);
            }
            case 1: return tcc ? texel : (texel & 0x00FFFFFFu) | (colour & 0xFF000000u);
            default:
                return applyTextureFunction(tcc, tfx, gsRed(colour), gsGreen(colour), gsBlue(colour), gsAlpha(colour),
                                            gsRed(texel), gsGreen(texel), gsBlue(texel), gsAlpha(texel));
        }
    }
};

// The blend of gsBlend for every factor at once in lanes: (A - B) x C as a
// signed 32-bit product built from its 16-bit halves, shifted arithmetically,
// D added, then packed with signed and unsigned saturation, which clamps to
// 0-255. Equal to gsBlend (and to gsBlendLanes where C <= 128) for every input.
[[gnu::always_inline]] inline uint32_t blendEveryFactor(const GSBlendFields& sel, uint32_t source,
                                                        uint32_t destination) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i src = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(source)), zero);
    const __m128i dst = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(destination)), zero);
    auto pick = [&](uint8_t which) { return which == 0 ? src : which == 1 ? dst : zero; };
    const int c = sel.c == 0 ? int(gsAlpha(source)) : sel.c == 1 ? int(gsAlpha(destination)) : sel.fix;
    const __m128i difference = _mm_sub_epi16(pick(sel.a), pick(sel.b));
    const __m128i factor = _mm_set1_epi16(short(c));
    const __m128i product =
        _mm_unpacklo_epi16(_mm_mullo_epi16(difference, factor), _mm_mulhi_epi16(difference, factor));
    const __m128i sum = _mm_add_epi32(_mm_srai_epi32(product, 7), _mm_unpacklo_epi16(pick(sel.d), zero));
    const __m128i narrow = _mm_packs_epi32(sum, sum);
    const uint32_t packed = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(narrow, narrow)));
    return (packed & 0x00FFFFFFu) | (source & 0xFF000000u);
}

// The blend and frame store of the plain paths: a PSMCT32 or PSMCT24 frame
// (k16 false) or a PSMCT16 frame (k16 true), blended or not. Exactly one
// store per fragment; the Z buffer is never written.
template <bool kBlend, bool k16>
struct SpriteInlineWrite {
    uint8_t* memory;
    uint32_t frameMask;
    GSBlendFields blend;
    uint8_t pabe, fba, frameIsCT24;

    explicit SpriteInlineWrite(const GSSpanState& s)
        : memory(s.localMemory), frameMask(s.frameMask), blend{s.blendA, s.blendB, s.blendC, s.blendD, s.blendFix},
          pabe(s.pabe), fba(s.fba), frameIsCT24(s.frameIsCT24) {}

    [[gnu::always_inline]] void operator()(const GSSpanRow& row, uint32_t x, uint32_t colour) const {
        uint32_t address, raw = 0, destination = 0;
        if constexpr (k16) {
            address = (((row.framePage16 + (x >> 6)) << 13) + 2u * row.ct16Row[x & 63]) & 0x3FFFFEu;
            if (kBlend || frameMask != 0) destination = gsExpand16(loadHalf(memory, address));
        } else {
            address = (((row.framePage32 + (x >> 6)) << 13) + 4u * row.ct32Row[x & 63]) & 0x3FFFFCu;
            if (kBlend || frameMask != 0 || frameIsCT24) {
                raw = loadWord(memory, address);
                destination = frameIsCT24 ? (raw & 0x00FFFFFFu) | 0x80000000u : raw;
            }
        }
        uint32_t out = colour;
        if constexpr (kBlend) {
            if (pabe == 0 || (colour >> 31) != 0) out = blendEveryFactor(blend, colour, destination);
        }
        if (fba && !frameIsCT24) out |= 0x80000000u;
        out = (destination & frameMask) | (out & ~frameMask);
        if constexpr (k16) {
            storeHalf(memory, address, gsPack16(out));
        } else if (frameIsCT24) {
            storeWord(memory, address, (raw & 0xFF000000u) | (out & 0x00FFFFFFu));
        } else {
            storeWord(memory, address, out);
        }
    }
};

}  // namespace gs_detail
