/*
 * Creates the host adapter before the IOP runtime, whose constructor takes a reference to it, then
 * installs the clock callback and SIF syscalls.
 */
#include "sif/iop_wiring.h"

#include <memory>

#include "sif/iop_runtime.h"
#include "sif/ps2_iop_host_adapter.h"
#include "sif/calls.h"

void installIopSide(PS2Runtime& runtime) {
    runtime.iopHost = std::make_shared<PS2IopHostAdapter>(runtime);
    runtime.iop = std::make_shared<kovu::iop::IopRuntime>(*runtime.iopHost);
    runtime.iopClock = [](PS2Runtime& clocked, uint64_t eeCycles) noexcept { clocked.iopAdvance(eeCycles); };
    ps2_stubs::bindSifSyscalls();
}
