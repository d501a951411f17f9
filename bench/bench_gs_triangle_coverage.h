#pragma once
// The area a benchmark triangle covers: the pixel centres of a width x height
// frame inside it by the coverage rule (each barycentric weight at least
// -0.0001), counted over the triangle's bounding box within the frame.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "renderer/types.h"

namespace bench_gs {

struct TriangleCoverage {
    bool degenerate = true;  // nearly no area: no weights, nothing covered
    uint64_t pixels = 0;
};

inline TriangleCoverage triangleCoverage(const GSVertex* v, int width, int height) {
    TriangleCoverage coverage;
    const float m = (v[1].y - v[2].y) * (v[0].x - v[2].x) + (v[0].y - v[2].y) * (v[2].x - v[1].x);
    if (std::fabs(m) < 0.001f) return coverage;
    coverage.degenerate = false;
    const int x0 = std::max(0, int(std::floor(std::min({v[0].x, v[1].x, v[2].x}))));
    const int x1 = std::min(width - 1, int(std::ceil(std::max({v[0].x, v[1].x, v[2].x}))));
    const int y0 = std::max(0, int(std::floor(std::min({v[0].y, v[1].y, v[2].y}))));
    const int y1 = std::min(height - 1, int(std::ceil(std::max({v[0].y, v[1].y, v[2].y}))));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const float l0 = ((v[1].y - v[2].y) * (px - v[2].x) + (v[2].x - v[1].x) * (py - v[2].y)) / m;
            const float l1 = ((px - v[2].x) * (v[2].y - v[0].y) + (py - v[2].y) * (v[0].x - v[2].x)) / m;
            if (l0 >= -0.0001f && l1 >= -0.0001f && 1.0f - l0 - l1 >= -0.0001f) ++coverage.pixels;
        }
    return coverage;
}

// The seeded scatter of the triangle-frame benchmarks: centres anywhere in
// the frame, vertices up to +-160 pixels from the centre on the 1/16 grid,
// depth and colour at random. The same seed gives the same frame.
class TriangleScatter {
public:
    explicit TriangleScatter(uint32_t seed) : random_(seed) {}

    uint32_t next() { return random_(); }
    float uniform(float lo, float hi) { return lo + (hi - lo) * float(random_() % 100000) / 100000.0f; }

    // x, y, z, r, g and b of a vertex of the triangle centred at (cx, cy).
    void placeVertex(GSVertex& v, float cx, float cy) {
        v.x = std::round((cx + uniform(-160, 160)) * 16.0f) / 16.0f;
        v.y = std::round((cy + uniform(-160, 160)) * 16.0f) / 16.0f;
        v.z = double(random_() % 0xFFFFFF);
        v.r = uint8_t(random_());
        v.g = uint8_t(random_());
        v.b = uint8_t(random_());
    }

private:
    std::mt19937 random_;
};

}  // namespace bench_gs
