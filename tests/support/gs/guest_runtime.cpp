// The runtime of a test of the graphics layer: the IOP side's and the
// graphics parts.

#include "tests/support/gs/gs_parts.h"
#include "tests/support/iop/iop_parts.h"
#include "tests/support/kernel/kernel_parts.h"
#include "tests/support/runtime/guest_harness.h"

namespace vektest {

std::unique_ptr<PS2Runtime> makeGuestRuntime() {
    PS2RuntimeParts parts;
    giveGsParts(parts, std::make_shared<GsTestParts>());
    auto runtime = std::make_unique<PS2Runtime>(std::move(parts));
    installGraphics(*runtime);
    startCdvdParts(*runtime);
    installIop(*runtime);
    installScheduler(*runtime);
    return runtime;
}

}  // namespace vektest
