#pragma once
// What the tests that hold the band path (the band rasterizer and the
// textured drawers) to the reference rasterizer share: a coloured vertex, a
// seeded coordinate on the GS's 1/16-pixel grid, a band draw and a reference
// draw with a given CLUT, and the first byte where two VRAM images differ
// over the pages a primitive may write; and a fixture holding what such a
// test draws with.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "renderer/colour_word.h"
#include "renderer/cpu_backend.h"
#include "renderer/memory_layout.h"
#include "renderer/reference_rasterizer.h"

namespace vektest {

// A vertex at (x, y) with an RGBA colour word and a depth.
inline GSVertex colouredVertex(float x, float y, uint32_t colour, double z = 0) {
    GSVertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.r = uint8_t(gsRed(colour));
    v.g = uint8_t(gsGreen(colour));
    v.b = uint8_t(gsBlue(colour));
    v.a = uint8_t(gsAlpha(colour));
    return v;
}

// A coordinate within extent of centre (one of 2,001 evenly spaced offsets),
// on the 1/16-pixel grid.
inline float gridCoordinate(std::mt19937& random, float centre, float extent) {
    const float offset = (float(uint32_t(random() % 2001)) / 1000.0f - 1.0f) * extent;
    return std::floor((centre + offset) * 16.0f) / 16.0f;
}

// The band rasterizer over rows firstRow to lastRow into the back end's VRAM,
// with the primitive's own context registers and one CLUT load.
inline void drawBandRows(GSCpuBackend& backend, const GSPrimitive& p, GSDrawState& state, const uint16_t* clut,
                         int32_t firstRow = 0, int32_t lastRow = 0x100000, uint64_t contextId = 0) {
    backend.drawPrimitiveBand(p.context, p, contextId, state, firstRow, lastRow, clut, 1, nullptr);
}

// The reference rasterizer into memory.
inline void drawReferenceInto(std::vector<uint8_t>& memory, const GSPrimitive& p, const uint16_t* clut,
                              GSTexturePageCache* cache = nullptr) {
    GSReference::drawReference(GSReferenceTarget{memory.data(), clut, cache, nullptr}, p);
}

// The first byte where a and b differ within `count` pages from each of the
// first pages, or -1.
inline int64_t firstDifferingByte(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                  std::initializer_list<uint32_t> firstPages, uint32_t count) {
    for (const uint32_t page : firstPages) {
        const size_t start = size_t(page) * kGSPageBytes, length = size_t(count) * kGSPageBytes;
        if (std::memcmp(a.data() + start, b.data() + start, length) == 0) continue;
        for (size_t i = start; i < start + length; ++i)
            if (a[i] != b[i]) return int64_t(i);
    }
    return -1;
}

// A synchronous renderer, 4 MiB of VRAM (the test attaches and fills it), a
// 512-entry CLUT and a band worker's draw state.
class GSBandDrawTest : public ::testing::Test {
protected:
    std::vector<uint8_t> vram = std::vector<uint8_t>(kGSVramBytes, 0);
    uint16_t clut[512] = {};
    GSCpuBackend backend;
    std::unique_ptr<GSDrawState> state = GSCpuBackend::createThreadScratch();
};

}  // namespace vektest
