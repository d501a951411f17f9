// The runtime of a test of the IOP side: the disc and file layer's and the
// IOP runtime.

#include "sif/iop_wiring.h"
#include "kernel/scheduler_wiring.h"
#include "tests/support/cdvd/cdvd_parts.h"
#include "tests/support/runtime/guest_harness.h"

namespace vektest {

std::unique_ptr<PS2Runtime> makeGuestRuntime() {
    PS2RuntimeParts parts;
    giveCdvdParts(parts, std::make_shared<CdvdTestParts>());
    auto runtime = std::make_unique<PS2Runtime>(std::move(parts));
    startCdvdParts(*runtime);
    installIopSide(*runtime);
    installScheduler(*runtime);
    return runtime;
}

}  // namespace vektest
