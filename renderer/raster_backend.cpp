/*
 * Holds the single definitions of the renderer's process-wide diagnostic counters.
 */
#include "renderer/raster_backend.h"

std::atomic<uint64_t> gsPrimitivesAccepted{0};

#include "renderer/counters.h"

GSRendererCounters gsRendererCounters;
