/*
 * Samples the U axis once per clipped column and stores the results in the caller's table.
 * buildTexColumnTable turns the column range into a count and a first offset, then picks the
 * sampling kind; fillByMode picks the wrap mode, and fillColumns runs the loop with both fixed as
 * template arguments.
 */
#include "renderer/tex_column_table.h"

#include <algorithm>

namespace gs_detail {

namespace {

template <uint32_t kMode, bool kBilinear>
void fillColumns(TexColumnTable& table, int32_t count, int64_t firstOffset, float u0, float du, uint8_t fst,
                 int32_t size, int32_t minC, int32_t maxC) {
    for (int32_t k = 0; k < count; ++k) {
        // Clamped before narrowing, so an offset beyond 32 bits stays at the limit instead of
        // changing sign.
        const int32_t offset = int32_t(std::clamp<int64_t>(firstOffset + k, INT32_MIN, INT32_MAX));
        table.entries[k] = sampleTexAxis(texCoordAt(u0, du, offset, fst), kBilinear, kMode, size, minC, maxC);
    }
}

template <bool kBilinear>
void fillByMode(TexColumnTable& table, uint32_t mode, int32_t count, int64_t firstOffset, float u0, float du,
                uint8_t fst, int32_t size, int32_t minC, int32_t maxC) {
    switch (mode & 3) {
        case 0: return fillColumns<0, kBilinear>(table, count, firstOffset, u0, du, fst, size, minC, maxC);
        case 1: return fillColumns<1, kBilinear>(table, count, firstOffset, u0, du, fst, size, minC, maxC);
        case 2: return fillColumns<2, kBilinear>(table, count, firstOffset, u0, du, fst, size, minC, maxC);
        default: return fillColumns<3, kBilinear>(table, count, firstOffset, u0, du, fst, size, minC, maxC);
    }
}

}  // namespace

void buildTexColumnTable(TexColumnTable& table, const GSDrawState& state, int32_t xStart, int32_t xEnd,
                         int32_t xOrigin, float u0, float du) {
    const int64_t columns = int64_t(xEnd) - int64_t(xStart) + 1;
    if (columns <= 0) return;
    // Columns past the table's end get no entry, so callers must keep to the width
    // spriteTakesColumnTable accepts.
    const int32_t count = int32_t(std::min<int64_t>(columns, kTexColumnEntries));
    // Counted from the unclipped corner: a sprite starting at -5 and clipped to 0 begins at offset
    // 5.
    const int64_t firstOffset = int64_t(xStart) - int64_t(xOrigin);
    if (state.bilinear) {
        fillByMode<true>(table, state.wms, count, firstOffset, u0, du, state.fst, state.textureWidth, state.minu,
                         state.maxu);
    } else {
        fillByMode<false>(table, state.wms, count, firstOffset, u0, du, state.fst, state.textureWidth, state.minu,
                          state.maxu);
    }
}

}  // namespace gs_detail
