#pragma once
// Process-wide flags and counters shared by the window loop and the
// diagnostics.

#include <atomic>
#include <cstdint>

// Screenshots asked for by the remote control's foto command, one each; the
// window loop takes one a picture.
extern std::atomic<uint32_t> screenshotRequests;
// Frames shown by the window loop; read by the timing statistics.
extern std::atomic<uint64_t> presentedFrameCount;
