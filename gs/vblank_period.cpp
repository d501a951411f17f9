/*
 * Defines the one shared vblank period, starting at the NTSC value.
 */
#include "gs/vblank_period.h"

std::atomic<uint32_t> vblankPeriodMicros{kVblankPeriodNtscMicros};
