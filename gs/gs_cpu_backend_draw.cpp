// The reference dispatch: a point is one pixel through the per-pixel
// pipeline; lines, triangles and sprites go to their reference drawers.

#include <cmath>

#include "gs/gs_cpu_backend.h"

namespace {

// trunc(value) as a 32-bit integer, saturated so that no float reaches an
// out-of-range conversion.
int32_t truncSaturated(double value) {
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0) return INT32_MIN;
    if (value >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(value);
}

uint32_t depthOf(double z) {
    if (!(z > 0.0)) return 0;
    if (z >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(z);
}

}  // namespace

void GSCpuBackend::drawReference(const GSPrimitive& primitive) {
    switch (primitive.prim.type & 7) {
        case 0: {
            const GSVertex& v = primitive.vertices[0];
            const int32_t x = truncSaturated(v.x) - (primitive.context.ofx >> 4);
            const int32_t y = truncSaturated(v.y) - (primitive.context.ofy >> 4);
            shadePixelReference(primitive, x, y, depthOf(v.z), v.r, v.g, v.b, v.a, v.fog);
            break;
        }
        case 1: case 2: drawLineReference(primitive); break;
        case 3: case 4: case 5: drawTriangleReference(primitive); break;
        case 6: drawSpriteReference(primitive); break;
        default: break;  // 7 is reserved and draws nothing
    }
}
