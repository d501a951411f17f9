#include "diag/frame_counters.h"

std::atomic<bool> screenshotRequested{false};
std::atomic<uint64_t> presentedFrameCount{0};
