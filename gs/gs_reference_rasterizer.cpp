// Placeholder drawers of the reference rasterizer: until it lands they draw
// nothing, so primitives are accepted and counted but leave VRAM unchanged.
// The rasterizer replaces this file with its own definitions.

#include "gs/gs_cpu_backend.h"

void GSCpuBackend::drawLineReference(const GSPrimitive&) {}
void GSCpuBackend::drawTriangleReference(const GSPrimitive&) {}
void GSCpuBackend::drawSpriteReference(const GSPrimitive&) {}
void GSCpuBackend::shadePixelReference(const GSPrimitive&, int32_t, int32_t, uint32_t, uint8_t, uint8_t, uint8_t,
                                       uint8_t, uint8_t) {}
