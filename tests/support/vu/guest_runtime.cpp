// The runtime of a test of the VU layer and those above it below the
// machine: the graphics layer's and both vector units.

#include "graphics/wiring.h"
#include "sif/iop_wiring.h"
#include "kernel/scheduler_wiring.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/vu/vu_parts.h"

namespace vektest {

std::unique_ptr<PS2Runtime> makeGuestRuntime() {
    PS2RuntimeParts parts;
    giveVuParts(parts, std::make_shared<VuTestParts>());
    auto runtime = std::make_unique<PS2Runtime>(std::move(parts));
    installGraphics(*runtime);
    startCdvdParts(*runtime);
    startVuParts(*runtime);
    installIopSide(*runtime);
    installScheduler(*runtime);
    return runtime;
}

}  // namespace vektest
