/*
 * Gives the renderer's program-wide counters their single definition and static storage.
 */
#include "gs/gs_raster_backend.h"

std::atomic<uint64_t> gsPrimitivesAccepted{0};

#include "gs/gs_renderer_counters.h"

GSRendererCounters gsRendererCounters;
