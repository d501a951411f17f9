#pragma once
// The vblank period of the current video mode, in microseconds: 16,667 at
// start, 20,000 for video mode 3. Set by sceGsResetGraph, read by the EE
// scheduler at every vblank start.
//
// The hardware renderer sits above the kernel, so it offers its pacing here:
// the machine installs it at start-up, and the scheduler asks it at every
// vblank start (after the film pacing, before the plain period).

#include <atomic>
#include <cstdint>

inline constexpr uint32_t kVblankPeriodNtscMicros = 16667;
inline constexpr uint32_t kVblankPeriodPalMicros = 20000;

extern std::atomic<uint32_t> vblankPeriodMicros;

// The host vblank period in nanoseconds that the renderer asks for the given
// period; 0 when it asks for none.
using RendererVblankPace = int64_t (*)(uint32_t vblankPeriodMicros);

// Null removes it. Any thread; read at every vblank start.
void setRendererVblankPace(RendererVblankPace pace);
RendererVblankPace rendererVblankPace();
