// The back end's reference drawers: each runs the reference rasterizer on the
// attached VRAM, the back end's CLUT and its texel page cache. Called under
// the back end's lock.

#include "renderer/cpu_backend.h"
#include "renderer/reference_rasterizer.h"

namespace {

GSReferenceTarget targetOf(GSCpuBackend& backend) {
    return {backend.vram(), backend.clut(), &backend.texturePageCache()};
}

}  // namespace

void GSCpuBackend::drawReference(const GSPrimitive& primitive) { GSReference::drawReference(targetOf(*this), primitive); }

void GSCpuBackend::drawLineReference(const GSPrimitive& primitive) {
    GSReference::drawLineReference(targetOf(*this), primitive);
}

void GSCpuBackend::drawTriangleReference(const GSPrimitive& primitive) {
    GSReference::drawTriangleReference(targetOf(*this), primitive);
}

void GSCpuBackend::drawSpriteReference(const GSPrimitive& primitive) {
    GSReference::drawSpriteReference(targetOf(*this), primitive);
}

void GSCpuBackend::shadePixelReference(const GSPrimitive& primitive, int32_t x, int32_t y, uint32_t z, uint8_t r,
                                       uint8_t g, uint8_t b, uint8_t a, uint8_t fog) {
    GSReference::shadePixelReference(targetOf(*this), primitive, x, y, z, r, g, b, a, fog);
}
