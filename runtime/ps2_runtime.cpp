#include "runtime/ps2_runtime.h"

#include <cstdio>
#include <exception>

#include "iop/iop_runtime.h"
#include "iop/ps2_iop_host_adapter.h"
#include "kernel/ee_scheduler.h"

namespace {
// The runtime's main context: fresh values plus VF0 = (0,0,0,1) and R = 1.0.
void resetMainContext(R5900Context& ctx) {
    ctx.resetToFresh();
    ctx.vf[0].f32[3] = 1.0f;
    for (float& lane : ctx.vuR.f32) lane = 1.0f;
}
}  // namespace

PS2Runtime::PS2Runtime() {
    vu0.init(0);
    vu1.init(1);
    mainContext.resetToFresh();
    iopHost = std::make_unique<PS2IopHostAdapter>(*this);
    iop = std::make_unique<kovu::iop::IopRuntime>(*iopHost);
    schedulerPtr = std::make_unique<EeScheduler>(*this);
    resetMainContext(mainContext);
    heapBase = heapHighWater = heapRequestedBase = 0x100000;
    heapEnd = 0x1F00000;
    heapBlocks.clear();
    heapReady = false;
    stackAreaStart = 0x1F00000;
    stackAreaTop = 0x2000000;
}

PS2Runtime::~PS2Runtime() {
    try {
        requestStop();
        iop.reset();
        iopHost.reset();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[~PS2Runtime] cleanup exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "[~PS2Runtime] cleanup exception: unknown\n");
    }
}

void PS2Runtime::requestStop() {
    bool expected = false;
    if (stopRequested.compare_exchange_strong(expected, true)) {
        std::printf("[vek] PS2Runtime::requestStop pc=0x%x ra=0x%x\n", lastDispatch.pc, lastDispatch.ra);
        std::fflush(stdout);
    }
    if (schedulerPtr) schedulerPtr->requestStop();
}
