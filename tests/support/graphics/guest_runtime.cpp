// The runtime of a test of the graphics layer: the IOP side's and the
// graphics parts.

#include "graphics/wiring.h"
#include "sif/iop_wiring.h"
#include "kernel/scheduler_wiring.h"
#include "tests/support/graphics/gs_parts.h"
#include "tests/support/runtime/guest_harness.h"

namespace vektest {

std::unique_ptr<PS2Runtime> makeGuestRuntime() {
    PS2RuntimeParts parts;
    giveGsParts(parts, std::make_shared<GsTestParts>());
    auto runtime = std::make_unique<PS2Runtime>(std::move(parts));
    installGraphics(*runtime);
    runtime->coreBinder = &bindGsTestParts;
    startCdvdParts(*runtime);
    installIopSide(*runtime);
    installScheduler(*runtime);
    return runtime;
}

}  // namespace vektest
