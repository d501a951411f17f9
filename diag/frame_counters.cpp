/*
 * Holds the single definitions of two process-wide atomic counters, both starting at zero.
 */
#include "diag/frame_counters.h"

std::atomic<uint32_t> screenshotRequests{0};
std::atomic<uint64_t> presentedFrameCount{0};
