// The sprite column table against the per-pixel U sample it stands for, and
// where the table lives.

#include <gtest/gtest.h>

#include <memory>

#include "renderer/cpu_backend.h"
#include "renderer/tex_column_table.h"

namespace {

using namespace gs_detail;

// Every entry equals the shade families' own U sample of its column, for
// each wrap mode, both sampling kinds and both coordinate forms, with the row
// clipped on the left.
TEST(GSTexColumnTable, EntriesEqualThePerPixelSample) {
    std::unique_ptr<GSDrawState> state = GSCpuBackend::createThreadScratch();
    state->textureWidth = 64;
    struct Region {
        uint16_t minu, maxu;
    };
    const Region regions[] = {{3, 40}, {40, 3}, {0x0F, 0x30}};
    const float steps[] = {0.37f, 2.0f, -1.25f};
    for (const uint8_t fst : {0, 1}) {
        for (const uint8_t bilinear : {0, 1}) {
            for (uint8_t mode = 0; mode < 4; ++mode) {
                for (const Region r : regions) {
                    for (const float du : steps) {
                        state->fst = fst;
                        state->bilinear = bilinear;
                        state->wms = mode;
                        state->minu = r.minu;
                        state->maxu = r.maxu;
                        const int32_t xOrigin = -7, xStart = 5, xEnd = 300;
                        const float u0 = 3.3f;
                        buildTexColumnTable(state->texColumnTable, *state, xStart, xEnd, xOrigin, u0, du);
                        for (int32_t x = xStart; x <= xEnd; ++x) {
                            const TexAxisSample expected = sampleTexAxis(texCoordAt(u0, du, x - xOrigin, fst), bilinear,
                                                                         mode, 64, r.minu, r.maxu);
                            const TexAxisSample& entry = state->texColumnTable.entries[x - xStart];
                            if (entry.low != expected.low || entry.high != expected.high ||
                                entry.weight != expected.weight) {
                                FAIL() << "fst " << int(fst) << " lin " << int(bilinear) << " mode " << int(mode)
                                       << " du " << du << " column " << x;
                            }
                        }
                    }
                }
            }
        }
    }
}

// A row of 2,048 columns fills the whole table; a longer one (which takes the
// per-pixel path) never writes past it, and an empty one writes nothing.
TEST(GSTexColumnTable, FillsAtMostTheWholeTable) {
    std::unique_ptr<GSDrawState> state = GSCpuBackend::createThreadScratch();
    state->textureWidth = 1024;
    state->bilinear = 1;
    TexColumnTable& table = state->texColumnTable;
    buildTexColumnTable(table, *state, 0, kTexColumnEntries - 1, 0, 0.0f, 1.0f);
    EXPECT_EQ(table.entries[kTexColumnEntries - 1].low, 2047 & 1023);  // column 2047's centre: texel 2047, wrapped
    EXPECT_EQ(table.entries[kTexColumnEntries - 1].weight, 0);
    buildTexColumnTable(table, *state, 0, 5000, 0, 0.0f, 2.0f);
    EXPECT_EQ(table.entries[kTexColumnEntries - 1].low, (2 * 2047) & 1023);
    table.entries[0].low = 77;
    buildTexColumnTable(table, *state, 10, 9, 0, 0.0f, 1.0f);
    EXPECT_EQ(table.entries[0].low, 77);
}

// Each draw state carries its own table: the serial state, every band
// worker's scratch and the compare mode's states are separate heap objects,
// and no thread-local storage is involved.
TEST(GSTexColumnTable, EachScratchHasItsOwnTable) {
    std::unique_ptr<GSDrawState> a = GSCpuBackend::createThreadScratch();
    std::unique_ptr<GSDrawState> b = GSCpuBackend::createThreadScratch();
    EXPECT_NE(&a->texColumnTable, &b->texColumnTable);
    a->textureWidth = b->textureWidth = 64;
    buildTexColumnTable(a->texColumnTable, *a, 0, 3, 0, 0.0f, 1.0f);
    buildTexColumnTable(b->texColumnTable, *b, 0, 3, 0, 40.0f, 1.0f);
    EXPECT_EQ(a->texColumnTable.entries[2].low, 2);
    EXPECT_EQ(b->texColumnTable.entries[2].low, 42);
}

}  // namespace
