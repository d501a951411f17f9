#pragma once
// The column table of a textured sprite: the U half of every clipped column's
// texel lookup, worked out once per sprite instead of once per pixel. Each
// draw state holds one table (GSDrawState::texColumnTable), so every band
// worker and the serial draw state have their own, in their heap-held
// scratch, and all the drawers' column-table families share it: a thread
// draws one sprite at a time and every sprite rewrites the entries it reads.

#include <cstdint>

#include "renderer/band_state.h"
#include "renderer/sprite_sampling.h"

namespace gs_detail {

// Entry k of the table for columns xStart + k: the same sample as
// sampleTexAxis(texCoordAt(u0, du, xStart + k - xOrigin, fst), bilinear, WMS,
// W, MINU, MAXU) with the state's fields. The wrap rule and the sampling
// kind are chosen once for the whole row. Fills the entries 0 to
// xEnd - xStart, at most kTexColumnEntries of them; nothing when xEnd < xStart.
void buildTexColumnTable(TexColumnTable& table, const GSDrawState& state, int32_t xStart, int32_t xEnd,
                         int32_t xOrigin, float u0, float du);

}  // namespace gs_detail
