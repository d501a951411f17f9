#include "gs/gs_raster_backend.h"

std::atomic<uint64_t> gsPrimitivesAccepted{0};
