/*
 * Builds the IOP side of a runtime, hooks its clock to iopAdvance and binds the SIF syscalls.
 */
#include "tests/support/iop/iop_parts.h"

#include <memory>

#include "iop/iop_runtime.h"
#include "iop/ps2_iop_host_adapter.h"
#include "iop/sif_calls.h"

namespace vektest {

void installIop(PS2Runtime& runtime) {
    runtime.iopHost = std::make_shared<PS2IopHostAdapter>(runtime);
    // Built on the host adapter, which must therefore exist first.
    runtime.iop = std::make_shared<kovu::iop::IopRuntime>(*runtime.iopHost);
    runtime.iopClock = [](PS2Runtime& clocked, uint64_t eeCycles) noexcept { clocked.iopAdvance(eeCycles); };
    ps2_stubs::bindSifSyscalls();
}

}  // namespace vektest
