#pragma once
// The decisions a textured sprite drawer takes once per call: its path (which
// stages of the pixel pipeline the sprite can need), its loop family (the
// path's shade family through shadePixel, or its column-table pair with the
// inline depth test), the span state the path hands on, and what the call
// adds to the draw context's pixel count.

#include <cstdint>

#include "renderer/band_state.h"
#include "renderer/sprite_sampling.h"

namespace gs_detail {

// full: every stage through shadePixel or writeFragment. The plain paths have
// ZMSK set and ATE, DATE and FGE clear on a PSMCT32 or PSMCT24 frame (32) or a
// PSMCT16 frame (16), with ABE 1 (Blend) or not.
enum class SpritePath : uint8_t { full, plain32Blend, plain32, plain16Blend, plain16 };

SpritePath spritePathFor(const GSDrawState& state);

// The column-table pair needs no page cache (it reads texture memory
// directly), a clipped row that fits the 2,048 entries of a column table, and
// a drawing other than the compare mode's reference-only one.
bool spriteTakesColumnTable(const GSDrawState& state, int32_t firstColumn, int32_t lastColumn);

// The draw context's fields, with those that the path's own condition already
// fixes set to those values; so every path hands on the same values.
void fillSpriteSpanState(GSSpanState& span, const GSDrawState& state, SpritePath path);

// What a column-table family adds to the pixel count: rows times columns of
// the clipped rectangle, or 0 when either extent is empty.
constexpr uint64_t spritePixelCount(int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow) {
    const int64_t columns = int64_t(lastColumn) - firstColumn + 1;
    const int64_t rows = int64_t(lastRow) - firstRow + 1;
    return columns > 0 && rows > 0 ? uint64_t(columns) * uint64_t(rows) : 0;
}

}  // namespace gs_detail
