// The choice of the textured triangle drawer's wide loops, made once per
// process from the host's processor features.

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "renderer/memory_layout.h"
#include "renderer/triangle_wide_loop.h"

namespace gs_detail {

namespace {

// VEK_GSSENZAAVX2 (any value) keeps the drawers to 128-bit lanes and
// VEK_GSSENZAAVX512 to 256-bit ones, to tell a fault of one width from one
// of the rest.
int startingLaneCount() {
    // Tested first, so it wins when both variables are set; 0 means no wide loop.
    if (std::getenv("VEK_GSSENZAAVX2") != nullptr) return 0;
    const int host = hostTriangleWideLaneCount();
    // Only lowers the width: 16 becomes 8, while a host count of 8 or 0 passes through unchanged.
    return std::getenv("VEK_GSSENZAAVX512") != nullptr && host > 8 ? 8 : host;
}

// The environment is read once, at the first call; after that only setTriangleWideLaneCount
// changes the value.
std::atomic<int>& laneCount() {
    static std::atomic<int> lanes{startingLaneCount()};
    return lanes;
}

}  // namespace

int hostTriangleWideLaneCount() {
    static const int lanes = [] {
        // Must cover every feature VEK_WIDE512 compiles for: Lanes16::storeRow, for one, runs a
        // BMI2 instruction (_pdep_u32).
        const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                            __builtin_cpu_supports("bmi2");
        return avx512 ? 16 : __builtin_cpu_supports("avx2") ? 8 : 0;
    }();
    return lanes;
}

bool rowLinesHoldEight() {
    static const bool hold = [] {
        buildSwizzleTables();
        for (const auto* table : {&gsSwizzle.ct32[0], &gsSwizzle.z32[0]})
            for (uint32_t y = 0; y < 32; ++y)
                for (uint32_t x = 0; x < 64; ++x) {
                    const uint32_t line = (*table)[y][x & ~7u] & ~15u;
                    const uint32_t k = x & 7;
                    // Column 5 of a group (k = 5) must be word 1 + 8 = 9 of its 16-word line in an
                    // even row and word 11 in an odd one; loadRow and storeRow hard-code this
                    // order.
                    if ((*table)[y][x] != line + (k & 1) + ((k >> 1) << 2) + ((y & 1) << 1)) return false;
                }
        return true;
    }();
    return hold;
}

// True if each entry bit comes from u alone or v alone, so an entry is a u part ORed with a v
// part: u = 5 gives 9, v = 2 gives 16, together 25.
bool ct32EntriesSeparate() {
    static const bool separate = [] {
        buildSwizzleTables();
        auto entry = [](uint32_t u, uint32_t v) {
            auto bit = [](uint32_t value, uint32_t from, uint32_t to) { return ((value >> from) & 1) << to; };
            return bit(u, 0, 0) | bit(v, 0, 1) | bit(u, 1, 2) | bit(u, 2, 3) | bit(v, 1, 4) | bit(v, 2, 5) |
                   bit(u, 3, 6) | bit(v, 3, 7) | bit(u, 4, 8) | bit(v, 4, 9) | bit(u, 5, 10);
        };
        for (uint32_t v = 0; v < 32; ++v)
            for (uint32_t u = 0; u < 64; ++u)
                if (gsSwizzle.ct32[0][v][u] != entry(u, v)) return false;
        return true;
    }();
    return separate;
}

int triangleWideLaneCount() { return laneCount().load(std::memory_order_relaxed); }

// Values other than 16 and 8 turn the wide loops off, and the host's width is the ceiling: 16 on
// an AVX2-only host stores 8. The environment's limit does not apply here.
void setTriangleWideLaneCount(int lanes) {
    laneCount().store(std::min(lanes == 16 ? 16 : lanes == 8 ? 8 : 0, hostTriangleWideLaneCount()),
                      std::memory_order_relaxed);
}

}  // namespace gs_detail
