/*
 * Turns raw texels into colour words and combines them with the fragment colour. Direct formats
 * are decoded by gsDirectTexelColour and indexed ones, which gsIsClutFormat tells apart, by
 * gsClutColour; both take the alpha of 24- and 16-bit colours from TEXA. No state is kept between
 * calls, and a format that a decoder does not handle gives kGSMissingTexel.
 */
#include "renderer/texture_colour.h"

#include <algorithm>

#include "renderer/memory_layout.h"
#include "renderer/sprite_sampling.h"

namespace {

uint32_t capped(uint32_t value) { return std::min(value, 255u); }

}  // namespace

uint32_t applyTextureFunction(uint32_t tcc, uint32_t tfx, uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint32_t tr,
                              uint32_t tg, uint32_t tb, uint32_t ta) {
    const bool textureAlpha = tcc != 0;
    switch (tfx & 3) {
        case 0:  // MODULATE
            // A factor of 128 leaves the other unchanged: (128 x 200) >> 7 is 200, while 255 x 255
            // gives 508 and is capped.
            return gsColourWord(capped((r * tr) >> 7), capped((g * tg) >> 7), capped((b * tb) >> 7),
                                textureAlpha ? capped((a * ta) >> 7) : a);
        case 1:  // DECAL
            return gsColourWord(tr, tg, tb, textureAlpha ? ta : a);
        case 2:  // HIGHLIGHT
            return gsColourWord(capped(((r * tr) >> 7) + a), capped(((g * tg) >> 7) + a), capped(((b * tb) >> 7) + a),
                                textureAlpha ? capped(a + ta) : a);
        default:  // HIGHLIGHT2
            return gsColourWord(capped(((r * tr) >> 7) + a), capped(((g * tg) >> 7) + a), capped(((b * tb) >> 7) + a),
                                textureAlpha ? ta : a);
    }
}

uint32_t gsTexaColour24(uint32_t raw, const GSTexA& texa) {
    const uint32_t rgb = raw & 0xFFFFFFu;
    const uint32_t alpha = (texa.aem && rgb == 0) ? 0u : texa.ta0;
    return rgb | alpha << 24;
}

uint32_t gsTexaColour16(uint32_t raw, const GSTexA& texa) {
    const uint32_t rgb = gsExpand16(raw) & 0xFFFFFFu;
    uint32_t alpha;
    // AEM matters only while the top bit is clear: with it set, raw 0x0000 gets alpha 0, but
    // 0x8000 still gets TA1.
    if (raw & 0x8000u) {
        alpha = texa.ta1;
    } else {
        alpha = (texa.aem && rgb == 0) ? 0u : texa.ta0;
    }
    return rgb | alpha << 24;
}

bool gsIsClutFormat(uint32_t psm) {
    return psm == kPSMT8 || psm == kPSMT4 || psm == kPSMT8H || psm == kPSMT4HL || psm == kPSMT4HH;
}

uint32_t gsDirectTexelColour(uint32_t psm, uint32_t raw, const GSTexA& texa) {
    switch (psm) {
        case kPSMCT32:
        case kPSMZ32: return raw;
        case kPSMCT24: return gsTexaColour24(raw, texa);
        case kPSMCT16:
        case kPSMCT16S: return gsTexaColour16(raw, texa);
        // Unlike PSMCT24, this depth format skips TEXA and leaves alpha 0.
        case kPSMZ24: return raw & 0xFFFFFFu;
        case kPSMZ16:
        case kPSMZ16S: return gsExpand16(raw);
        default: return kGSMissingTexel;
    }
}

uint32_t gsClutColour(const uint16_t* clut, uint32_t index, uint32_t cpsm, uint32_t csm, uint32_t csa,
                      uint32_t texturePsm, const GSTexA& texa) {
    if (texturePsm == kPSMT4 || texturePsm == kPSMT4HL || texturePsm == kPSMT4HH) index &= 0x0Fu;
    index &= 0xFFu;
    // 16-bit entries use all 512 halfwords, and the mask wraps: CSA 31 with index 255 gives 751,
    // read at 239.
    if (cpsm == kPSMCT16 || cpsm == kPSMCT16S) return gsTexaColour16(clut[((csa & 31) * 16 + index) & 511], texa);
    if (cpsm != kPSMCT32 && cpsm != kPSMCT24) return kGSMissingTexel;
    uint32_t n;
    if ((texturePsm == kPSMT8 || texturePsm == kPSMT8H) && csm == 0) {
        // CSM1 with an 8-bit texture: the high nibble saturates instead of wrapping.
        n = std::min((index & 0xF0u) + csa * 16, 240u) + (index & 0x0Fu);
    } else {
        // The same index and CSA here would wrap from 277 to 21.
        n = ((csa & 15) * 16 + index) & 255;
    }
    // A colour's low half is at n and its high half 256 entries later; n stays within 255, so clut
    // needs 512 entries.
    const uint32_t colour = uint32_t(clut[n]) | uint32_t(clut[n + 256]) << 16;
    return cpsm == kPSMCT32 ? colour : gsTexaColour24(colour, texa);
}

int32_t gsWrapTexelCoordinate(int64_t coordinate, uint32_t mode, int32_t size, int32_t regionMin, int32_t regionMax) {
    return gs_detail::wrapTexCoord(coordinate, mode, size, regionMin, regionMax);
}
