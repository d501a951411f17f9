#pragma once
// Process-wide flags and counters shared by the window loop and the
// diagnostics.

#include <atomic>
#include <cstdint>

// Set by the remote control's foto command; the window loop consumes it.
extern std::atomic<bool> screenshotRequested;
// Frames shown by the window loop; read by the timing statistics.
extern std::atomic<uint64_t> presentedFrameCount;
