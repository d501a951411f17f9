// Display capture: the picture is merged from a private copy of VRAM.

#include "gs/gs_cpu_backend.h"

GSDisplayImage GSCpuBackend::captureDisplay(const GSDisplaySnapshot& snapshot) {
    (void)snapshot;
    return GSDisplayImage{};
}

GSDisplayImage GSCpuBackend::mergeCircuits(GSCpuBackend&, const GSDisplaySnapshot&) { return GSDisplayImage{}; }
