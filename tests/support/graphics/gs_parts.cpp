/*
 * Lends the GIF queue and GS front end to a runtime's parts on top of the disc layer's, and binds
 * graphics before resetting the IOP side.
 */
#include "tests/support/graphics/gs_parts.h"

#include "graphics/wiring.h"
#include "sif/iop_runtime.h"

namespace vektest {

void giveGsParts(PS2RuntimeParts& parts, const std::shared_ptr<GsTestParts>& owned) {
    giveCdvdParts(parts, owned);
    parts.gifQueue = &owned->gifQueue;
    parts.gs = &owned->gs;
}

bool bindGsTestParts(PS2Runtime& runtime) {
    bindGraphics(runtime);
    if (runtime.iop) runtime.iop->reset();
    return true;
}

}  // namespace vektest
