/*
 * Holds the vblank period and the renderer's pacing callback as atomics, so threads share them
 * without a lock.
 */
#include "kernel/vblank_period.h"

std::atomic<uint32_t> vblankPeriodMicros{kVblankPeriodNtscMicros};

namespace {
std::atomic<RendererVblankPace> rendererPace{nullptr};
}

void setRendererVblankPace(RendererVblankPace pace) { rendererPace.store(pace, std::memory_order_release); }

RendererVblankPace rendererVblankPace() { return rendererPace.load(std::memory_order_acquire); }
