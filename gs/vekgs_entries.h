#pragma once
// The entry points of the hardware GS renderer library, as C functions.
// Four are required (open, regs, gif, vsync); the others are optional.

#include <cstdint>

extern "C" {
// Non-zero on success; parent is null when the library's picture is not shown.
using VekgsOpen = int (*)(void* parent, float upscale, int renderer);
// The library's privileged-register block, laid out as the GS's own map
// (64-bit registers at 0x000 PMODE ... 0x0E0 BGCOLOR, 0x1000 CSR, 0x1010 IMR).
using VekgsRegs = void* (*)();
using VekgsGif = void (*)(const void* bytes, uint32_t qwords);
using VekgsVsync = void (*)(int parity);
using VekgsSnapshot = void (*)(const char* pngPath);
using VekgsClose = void (*)(int reason);
using VekgsFramesShown = uint64_t (*)();
// The id of the picture copied; 0, or lastId, when there is nothing new.
using VekgsGrab = uint64_t (*)(uint64_t lastId, void* buffer, uint32_t capacity, int32_t* width, int32_t* height);
using VekgsWide = void (*)(int wide);
// 0 asks whether wireframe is available (1 = yes); 1 or 0 turns it on or off.
using VekgsWireframe = int (*)(int request);
// The next frame interval in nanoseconds; 0 or less: no opinion.
using VekgsPace = int64_t (*)(uint32_t vblankPeriodMicros);
}

// Byte offsets in the library's register block.
inline constexpr uint32_t kVekgsCsrOffset = 0x1000;
inline constexpr uint32_t kVekgsImrOffset = 0x1010;
inline constexpr uint32_t kVekgsRegisterBlockBytes = 0x1018;
