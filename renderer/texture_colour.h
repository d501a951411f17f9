#pragma once
// How the GS turns stored texels into colour words and combines them with the
// vertex colour: the TEXA rules of the 24- and 16-bit formats, the CLUT
// lookup, the wrap modes, and the four texture functions (the
// bilinear blend is the drawers' blendBilinear, renderer/sprite_sampling.h).
// Pure functions; both rasterizers and the textured drawers use them.

#include <cstdint>

#include "renderer/colour_word.h"
#include "renderer/types.h"

// The texture function (TFX 0 MODULATE, 1 DECAL, 2 HIGHLIGHT, 3 HIGHLIGHT2) of
// a vertex colour Cf/Af and a texel Ct/At; TCC decides whether the texel's
// alpha takes part. Returns the colour word of the textured fragment.
uint32_t applyTextureFunction(uint32_t tcc, uint32_t tfx, uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint32_t tr,
                              uint32_t tg, uint32_t tb, uint32_t ta);

// A PSMCT24 value (low 24 bits) with its alpha by TEXA: 0 when AEM is set and
// RGB is 0, else TA0.
uint32_t gsTexaColour24(uint32_t raw, const GSTexA& texa);
// A 16-bit value widened, its alpha by TEXA: TA1 for a set bit 15, else 0 when
// AEM is set and RGB is 0, else TA0.
uint32_t gsTexaColour16(uint32_t raw, const GSTexA& texa);

// True for the formats whose texels are CLUT indices.
bool gsIsClutFormat(uint32_t psm);

// The colour word of a texel of a format that is not a CLUT format, from the
// value its reader gives; kGSMissingTexel for formats without a texel colour.
uint32_t gsDirectTexelColour(uint32_t psm, uint32_t raw, const GSTexA& texa);

// The CLUT colour of a texel index: the CSA offset, the 240 saturation of
// PSMT8/PSMT8H with a 32-bit CSM1 CLUT, the halves of a 32-bit colour in
// entries n and n + 256, and the TEXA rules for the 24- and 16-bit CLUTs.
uint32_t gsClutColour(const uint16_t* clut, uint32_t index, uint32_t cpsm, uint32_t csm, uint32_t csa,
                      uint32_t texturePsm, const GSTexA& texa);

// One texel coordinate wrapped by its mode: 0 REPEAT, 1 CLAMP, 2 REGION_CLAMP,
// 3 REGION_REPEAT. size is a power of two; the result is never negative. The
// drawers' wrapTexCoord (renderer/sprite_sampling.h) under the name used here.
int32_t gsWrapTexelCoordinate(int64_t coordinate, uint32_t mode, int32_t size, int32_t regionMin, int32_t regionMax);

