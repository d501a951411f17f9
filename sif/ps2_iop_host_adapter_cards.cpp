// PS2IopHostAdapter::memoryCardRequest: one memory-card call of the IOP side
// run through the EE side's card handler of its operation number. The
// handlers follow the SDK's asynchronous model (v0 = 0, the real result kept
// for sceMcSync), so the answer is the card state's recorded last result.

#include "cdvd/memory_card.h"
#include "sif/ps2_iop_host_adapter.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

uint32_t PS2IopHostAdapter::memoryCardRequest(const kovu::iop::MemoryCardRequest& request) {
    const GuestFunction handler = ps2_stubs::mcRequestHandler(request.operation);
    if (handler == nullptr) return 0xFFFFFFFFu;
    R5900Context ctx = R5900Context::fresh();
    constexpr int kArgumentRegisters[5] = {kRegA0, kRegA1, kRegA2, kRegA3, kRegT0};
    for (int i = 0; i < 5; ++i) ctx.setReg32(kArgumentRegisters[i], request.arguments[i]);
    handler(memoryBase(), &ctx, &runtime_);
    return uint32_t(ps2_stubs::mcDebugSnapshot().lastResult);
}
