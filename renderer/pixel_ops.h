#pragma once
// The per-pixel steps of the GS pipeline that both rasterizers share: the
// register fields they read, fog, the alpha test, the depth test, blending
// and the frame formats' destination form. Pure functions of their inputs.

#include <cstdint>

#include "renderer/colour_word.h"
#include "renderer/memory_layout.h"

// The fields of TEST.
struct GSTestFields {
    uint8_t ate;    // bit 0
    uint8_t atst;   // bits 1-3
    uint8_t aref;   // bits 4-11
    uint8_t afail;  // bits 12-13
    uint8_t date;   // bit 14
    uint8_t datm;   // bit 15
    uint8_t ztst;   // bits 17-18
};
constexpr GSTestFields gsTestFields(uint64_t test) {
    return {uint8_t(test & 1), uint8_t((test >> 1) & 7), uint8_t((test >> 4) & 0xFF), uint8_t((test >> 12) & 3),
            uint8_t((test >> 14) & 1), uint8_t((test >> 15) & 1), uint8_t((test >> 17) & 3)};
}

// The selectors of ALPHA: A, B and D pick 0 Cs, 1 Cd, 2/3 zero; C picks 0 As,
// 1 Ad, 2/3 FIX.
struct GSBlendFields {
    uint8_t a, b, c, d, fix;
};
constexpr GSBlendFields gsBlendFields(uint64_t alpha) {
    return {uint8_t(alpha & 3), uint8_t((alpha >> 2) & 3), uint8_t((alpha >> 4) & 3), uint8_t((alpha >> 6) & 3),
            uint8_t((alpha >> 32) & 0xFF)};
}

// The fields of CLAMP.
struct GSClampFields {
    uint8_t wms, wmt;
    uint16_t minu, maxu, minv, maxv;
};
constexpr GSClampFields gsClampFields(uint64_t clamp) {
    return {uint8_t(clamp & 3),           uint8_t((clamp >> 2) & 3),           uint16_t((clamp >> 4) & 0x3FF),
            uint16_t((clamp >> 14) & 0x3FF), uint16_t((clamp >> 24) & 0x3FF), uint16_t((clamp >> 34) & 0x3FF)};
}

// AFAIL values: what a pixel that fails the alpha test still writes.
enum GSAlphaFail : uint8_t { kGSAfailKeep = 0, kGSAfailFbOnly = 1, kGSAfailZbOnly = 2, kGSAfailRgbOnly = 3 };

// R, G and B mixed with the fog colour by the fog value; alpha unchanged.
constexpr uint32_t gsApplyFog(uint32_t colour, uint32_t fog, uint8_t fogR, uint8_t fogG, uint8_t fogB) {
    const uint32_t keep = 255 - fog;
    return gsColourWord(((gsRed(colour) * fog) >> 8) + ((fogR * keep) >> 8),
                        ((gsGreen(colour) * fog) >> 8) + ((fogG * keep) >> 8),
                        ((gsBlue(colour) * fog) >> 8) + ((fogB * keep) >> 8), gsAlpha(colour));
}

// A against AREF by ATST: 0 NEVER, 1 ALWAYS, 2 LESS, 3 LEQUAL, 4 EQUAL,
// 5 GEQUAL, 6 GREATER, 7 NOTEQUAL.
constexpr bool gsAlphaTestPasses(uint32_t atst, uint32_t a, uint32_t aref) {
    switch (atst & 7) {
        case 0: return false;
        case 1: return true;
        case 2: return a < aref;
        case 3: return a <= aref;
        case 4: return a == aref;
        case 5: return a >= aref;
        case 6: return a > aref;
        default: return a != aref;
    }
}

// z against the stored depth by ZTST: 0 NEVER, 1 ALWAYS, 2 GEQUAL, 3 GREATER;
// all 32 bits unsigned.
constexpr bool gsDepthTestPasses(uint32_t ztst, uint32_t z, uint32_t stored) {
    switch (ztst & 3) {
        case 0: return false;
        case 1: return true;
        case 2: return z >= stored;
        default: return z > stored;
    }
}

// One channel of the blend: clamp(((A - B) * C >> 7) + D, 0, 255). The shift is
// arithmetic, so a negative product rounds toward minus infinity.
constexpr uint32_t gsBlendChannel(int32_t a, int32_t b, int32_t c, int32_t d) {
    const int32_t value = (((a - b) * c) >> 7) + d;
    return uint32_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The blended colour word: R, G and B blended, alpha taken from the source.
constexpr uint32_t gsBlend(const GSBlendFields& sel, uint32_t source, uint32_t destination) {
    const uint32_t zero = 0;
    auto pick = [&](uint8_t which) { return which == 0 ? source : which == 1 ? destination : zero; };
    const uint32_t ca = pick(sel.a), cb = pick(sel.b), cd = pick(sel.d);
    const int32_t c = sel.c == 0 ? int32_t(gsAlpha(source)) : sel.c == 1 ? int32_t(gsAlpha(destination)) : sel.fix;
    auto channel = [&](uint32_t shift) {
        return gsBlendChannel(int32_t((ca >> shift) & 0xFF), int32_t((cb >> shift) & 0xFF), c,
                              int32_t((cd >> shift) & 0xFF));
    };
    return gsColourWord(channel(0), channel(8), channel(16), gsAlpha(source));
}

// Frame formats by how their pixels read and write.
constexpr bool gsFrameIs16Bit(uint32_t psm) {
    return psm == kPSMCT16 || psm == kPSMCT16S || psm == kPSMZ16 || psm == kPSMZ16S;
}

// A stored frame pixel as a colour word: 16-bit formats widened, PSMCT24 with A = 0x80.
constexpr uint32_t gsFrameToColour(uint32_t psm, uint32_t stored) {
    if (gsFrameIs16Bit(psm)) return gsExpand16(stored);
    if (psm == kPSMCT24) return (stored & 0xFFFFFFu) | 0x80000000u;
    return stored;
}

// A colour word in the form the frame format's writer takes.
constexpr uint32_t gsColourToFrame(uint32_t psm, uint32_t colour) {
    return gsFrameIs16Bit(psm) ? gsPack16(colour) : colour;
}

// The same blend computed in 16-bit lanes, all channels at once; only for
// C values up to 128, where no lane product can overflow. Equal to gsBlend there.
uint32_t gsBlendLanes(const GSBlendFields& sel, uint32_t source, uint32_t destination);
