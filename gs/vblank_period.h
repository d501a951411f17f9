#pragma once
// The vblank period of the current video mode, in microseconds: 16,667 at
// start, 20,000 for video mode 3. Set by sceGsResetGraph, read by the EE
// scheduler at every vblank start.

#include <atomic>
#include <cstdint>

inline constexpr uint32_t kVblankPeriodNtscMicros = 16667;
inline constexpr uint32_t kVblankPeriodPalMicros = 20000;

extern std::atomic<uint32_t> vblankPeriodMicros;
